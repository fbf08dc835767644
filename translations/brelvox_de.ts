<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CleanNotice</name>
    <message>
        <source>%1 is empty: nothing was on it</source>
        <translation>%1 ist leer: es war nichts darauf</translation>
    </message>
    <message>
        <source>1 entry</source>
        <translation>1 Eintrag</translation>
    </message>
    <message numerus="yes">
        <source>%Ln entries</source>
        <translation>
            <numerusform>%Ln Eintrag</numerusform>
            <numerusform>%Ln Einträge</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is empty: %2 deleted</source>
        <translation>%1 ist leer: %2 gelöscht</translation>
    </message>
    <message>
        <source>%1 is empty: %2 deleted, %3 freed</source>
        <translation>%1 ist leer: %2 gelöscht, %3 freigegeben</translation>
    </message>
    <message>
        <source>Clean finished</source>
        <translation>Leeren abgeschlossen</translation>
    </message>
    <message>
        <source>Eject</source>
        <translation>Auswerfen</translation>
    </message>
    <message>
        <source>Eject %1</source>
        <translation>%1 auswerfen</translation>
    </message>
    <message>
        <source>%1 can be removed now</source>
        <translation>%1 kann jetzt entfernt werden</translation>
    </message>
    <message>
        <source>%1 was not ejected</source>
        <translation>%1 wurde nicht ausgeworfen</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Usage: brelvox [--help | --version]
Empties removable drives: lists them, and its Clean button deletes everything
on the chosen drive without asking.

  --help     show this help and exit
  --version  show the version and exit

Any other argument is ignored.
</source>
        <translation>Aufruf: brelvox [--help | --version]
Leert Wechseldatenträger: zeigt sie an, und seine Schaltfläche Leeren löscht ohne
Nachfrage alles auf dem gewählten Laufwerk.

  --help     diese Hilfe zeigen und beenden
  --version  die Version zeigen und beenden

Jedes andere Argument wird übergangen.
</translation>
    </message>
    <message>
        <source>%1: no such folder</source>
        <translation>%1: Diesen Ordner gibt es nicht</translation>
    </message>
    <message>
        <source>%1: not a folder</source>
        <translation>%1: Das ist kein Ordner</translation>
    </message>
    <message>
        <source>Usage: brelvox-sandbox DIR
Runs Brelvox on the drives of the folder DIR instead of the machine&apos;s.

DIR holds one folder per drive letter (DIR/A, DIR/B, ...). Beside each, DIR/A.type
names its kind, one of: %1;
DIR/A.label holds its volume label. Only floppy and removable drives are listed.
To make a sandbox by hand:

  mkdir -p DIR/A &amp;&amp; echo floppy &gt; DIR/A.type

Clean deletes everything in the chosen drive&apos;s folder without asking.

  --help     show this help and exit
  --version  show the version and exit
</source>
        <translation>Aufruf: brelvox-sandbox ORDNER
Startet Brelvox auf den Laufwerken des Ordners ORDNER statt auf denen des Rechners.

ORDNER enthält einen Ordner je Laufwerksbuchstabe (ORDNER/A, ORDNER/B, ...). Daneben
nennt ORDNER/A.type die Art des Laufwerks, eines von: %1;
ORDNER/A.label enthält seine Datenträgerbezeichnung. Nur Disketten- und
Wechsellaufwerke werden angezeigt. So legen Sie eine Sandbox von Hand an:

  mkdir -p ORDNER/A &amp;&amp; echo floppy &gt; ORDNER/A.type

Leeren löscht ohne Nachfrage alles im Ordner des gewählten Laufwerks.

  --help     diese Hilfe zeigen und beenden
  --version  die Version zeigen und beenden
</translation>
    </message>
</context>
<context>
    <name>DriveKind</name>
    <message>
        <source>Floppy Disk Drive</source>
        <translation>Diskettenlaufwerk</translation>
    </message>
    <message>
        <source>Removable Disk</source>
        <translation>Wechseldatenträger</translation>
    </message>
    <message>
        <source>Local Disk</source>
        <translation>Lokaler Datenträger</translation>
    </message>
    <message>
        <source>CD Drive</source>
        <translation>CD-Laufwerk</translation>
    </message>
    <message>
        <source>Network Drive</source>
        <translation>Netzlaufwerk</translation>
    </message>
    <message>
        <source>RAM Disk</source>
        <translation>RAM-Disk</translation>
    </message>
    <message>
        <source>Drive</source>
        <translation>Laufwerk</translation>
    </message>
</context>
<context>
    <name>Drives</name>
    <message>
        <source>the drive is not mounted, and udisks2, which mounts drives for the desktop, is not running: mount it and try again</source>
        <translation>das Laufwerk ist nicht eingehängt, und udisks2, das Laufwerke für die Arbeitsumgebung einhängt, läuft nicht: hängen Sie es ein und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the drive is not mounted, and there is no filesystem on it that can be mounted: insert a medium or format it, then try again</source>
        <translation>das Laufwerk ist nicht eingehängt, und darauf ist kein Dateisystem, das sich einhängen lässt: legen Sie einen Datenträger ein oder formatieren Sie ihn, dann versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the drive is not mounted, and udisks2 did not answer in time: try again</source>
        <translation>das Laufwerk ist nicht eingehängt, und udisks2 hat nicht rechtzeitig geantwortet: versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the drive is not mounted, and mounting it failed: %1</source>
        <translation>das Laufwerk ist nicht eingehängt, und das Einhängen schlug fehl: %1</translation>
    </message>
    <message>
        <source>the drive went away before it could be mounted: insert it and try again</source>
        <translation>das Laufwerk verschwand, bevor es eingehängt werden konnte: schließen Sie es wieder an und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the drive is not mounted, and mounting it was not allowed because the password prompt was closed: try again and enter the password</source>
        <translation>das Laufwerk ist nicht eingehängt, und das Einhängen wurde nicht erlaubt, weil die Passwortabfrage geschlossen wurde: versuchen Sie es noch einmal und geben Sie das Passwort ein</translation>
    </message>
    <message>
        <source>the drive is not mounted, and this user is not allowed to mount it: mount it in the file manager, or ask the computer&apos;s administrator for the right to mount drives</source>
        <translation>das Laufwerk ist nicht eingehängt, und dieser Benutzer darf es nicht einhängen: hängen Sie es im Dateimanager ein, oder bitten Sie den Administrator des Rechners um das Recht, Laufwerke einzuhängen</translation>
    </message>
    <message>
        <source>the drive is not mounted, and it cannot be mounted while it is in use: close the programs that use it and try again</source>
        <translation>das Laufwerk ist nicht eingehängt, und es lässt sich nicht einhängen, solange es benutzt wird: schließen Sie die Programme, die es benutzen, und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the drive is not mounted, and mounting it failed: mount it in the file manager and try again</source>
        <translation>das Laufwerk ist nicht eingehängt, und das Einhängen schlug fehl: hängen Sie es im Dateimanager ein und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>this drive cannot be ejected</source>
        <translation>dieses Laufwerk kann nicht ausgeworfen werden</translation>
    </message>
    <message>
        <source>the drive went away before it could be ejected: it was pulled out or ejected already</source>
        <translation>das Laufwerk war fort, bevor es ausgeworfen werden konnte: es wurde schon abgezogen oder ausgeworfen</translation>
    </message>
    <message>
        <source>udisks2, which ejects drives for the desktop, is not running: eject the drive in the file manager</source>
        <translation>udisks2, das für die Arbeitsumgebung Laufwerke auswirft, läuft nicht: werfen Sie das Laufwerk im Dateimanager aus</translation>
    </message>
    <message>
        <source>udisks2 did not answer in time: eject the drive in the file manager</source>
        <translation>udisks2 hat nicht rechtzeitig geantwortet: werfen Sie das Laufwerk im Dateimanager aus</translation>
    </message>
    <message>
        <source>ejecting it was not allowed because the password prompt was closed: eject it in the file manager and enter the password</source>
        <translation>das Auswerfen wurde nicht erlaubt, weil die Passwortabfrage geschlossen wurde: werfen Sie es im Dateimanager aus und geben Sie das Passwort ein</translation>
    </message>
    <message>
        <source>this user is not allowed to eject it: ask the computer&apos;s administrator for the right to eject drives</source>
        <translation>dieser Benutzer darf es nicht auswerfen: bitten Sie den Administrator des Rechners um das Recht, Laufwerke auszuwerfen</translation>
    </message>
    <message>
        <source>udisks2 does not know this drive: eject it in the file manager</source>
        <translation>udisks2 kennt dieses Laufwerk nicht: werfen Sie es im Dateimanager aus</translation>
    </message>
    <message>
        <source>it is in use and stays mounted: close the files and programs that use it, then eject it in the file manager</source>
        <translation>es wird benutzt und bleibt eingehängt: schließen Sie die Dateien und Programme, die es benutzen, und werfen Sie es dann im Dateimanager aus</translation>
    </message>
    <message>
        <source>ejecting it failed: eject it in the file manager</source>
        <translation>das Auswerfen schlug fehl: werfen Sie es im Dateimanager aus</translation>
    </message>
    <message>
        <source>ejecting it failed: %1</source>
        <translation>das Auswerfen schlug fehl: %1</translation>
    </message>
</context>
<context>
    <name>FileOperation</name>
    <message>
        <source>%1 items moved to the trash</source>
        <translation>%1 Objekte in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>%1 items deleted</source>
        <translation>%1 Objekte gelöscht</translation>
    </message>
    <message>
        <source>Moving to the trash...</source>
        <translation>In den Papierkorb verschieben...</translation>
    </message>
    <message>
        <source>Deleting...</source>
        <translation>Löschen...</translation>
    </message>
    <message>
        <source>Are you sure you want to move this item to the trash?</source>
        <translation>Möchten Sie dieses Objekt wirklich in den Papierkorb verschieben?</translation>
    </message>
    <message>
        <source>Are you sure you want to move these %1 items to the trash?</source>
        <translation>Möchten Sie diese %1 Objekte wirklich in den Papierkorb verschieben?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete this item?</source>
        <translation>Möchten Sie dieses Objekt wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete these %1 items?</source>
        <translation>Möchten Sie diese %1 Objekte wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Move to the Trash</source>
        <translation>In den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Delete Items</source>
        <translation>Objekte löschen</translation>
    </message>
    <message>
        <source>Moving...</source>
        <translation>Verschieben...</translation>
    </message>
    <message>
        <source>Copying...</source>
        <translation>Kopieren...</translation>
    </message>
    <message>
        <source>%1 items moved</source>
        <translation>%1 Objekte verschoben</translation>
    </message>
    <message>
        <source>%1 items copied</source>
        <translation>%1 Objekte kopiert</translation>
    </message>
    <message>
        <source>The target folder already has a file named &quot;%1&quot;.

Replace it with the one you are %2?</source>
        <translation>Im Zielordner gibt es schon eine Datei namens „%1“.

Soll sie durch die Datei ersetzt werden, die Sie gerade %2?</translation>
    </message>
    <message>
        <source>copying</source>
        <translation>kopieren</translation>
    </message>
    <message>
        <source>moving</source>
        <translation>verschieben</translation>
    </message>
    <message>
        <source>renaming</source>
        <translation>umbenennen</translation>
    </message>
    <message>
        <source>Confirm File Replace</source>
        <translation>Ersetzen der Datei bestätigen</translation>
    </message>
    <message>
        <source>The folder %1 does not exist. Create it?</source>
        <translation>Den Ordner %1 gibt es nicht. Soll er angelegt werden?</translation>
    </message>
    <message>
        <source>Create Folder</source>
        <translation>Ordner anlegen</translation>
    </message>
    <message numerus="yes">
        <source>... and %n more.</source>
        <translation>
            <numerusform>... und %n weiteres.</numerusform>
            <numerusform>... und %n weitere.</numerusform>
        </translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>the drive is read-only</source>
        <translation>das Laufwerk ist schreibgeschützt</translation>
    </message>
    <message>
        <source>in use by the system, or another filesystem is mounted here</source>
        <translation>vom System belegt, oder hier ist ein anderes Dateisystem eingehängt</translation>
    </message>
    <message>
        <source>something new appeared in the folder while it was being emptied</source>
        <translation>im Ordner kam etwas Neues hinzu, während er geleert wurde</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>nicht gefunden</translation>
    </message>
    <message>
        <source>a folder on the way is a file</source>
        <translation>ein Ordner auf dem Weg ist eine Datei</translation>
    </message>
    <message>
        <source>the drive reported a read or write error</source>
        <translation>das Laufwerk meldete einen Lese- oder Schreibfehler</translation>
    </message>
    <message>
        <source>the drive is full</source>
        <translation>das Laufwerk ist voll</translation>
    </message>
    <message>
        <source>the name is too long</source>
        <translation>der Name ist zu lang</translation>
    </message>
    <message>
        <source>not a name on a drive</source>
        <translation>kein Name auf einem Laufwerk</translation>
    </message>
    <message>
        <source>the drive is gone, or another one took its place: insert it and try again</source>
        <translation>das Laufwerk ist fort, oder ein anderes ist an seiner Stelle: legen Sie es ein und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>the drive or a folder on the way is missing</source>
        <translation>das Laufwerk oder ein Ordner auf dem Weg fehlt</translation>
    </message>
    <message>
        <source>a symbolic link on the way, which is not followed</source>
        <translation>eine symbolische Verknüpfung auf dem Weg, der nicht gefolgt wird</translation>
    </message>
    <message>
        <source>another filesystem is mounted here</source>
        <translation>hier ist ein anderes Dateisystem eingehängt</translation>
    </message>
    <message>
        <source>the drive&apos;s own root is kept</source>
        <translation>das Stammverzeichnis des Laufwerks selbst bleibt</translation>
    </message>
    <message>
        <source>a folder was replaced while the run went on</source>
        <translation>ein Ordner wurde während des Vorgangs ersetzt</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>a device, pipe or socket, which is not copied</source>
        <translation>ein Gerät, eine Pipe oder ein Socket, die nicht kopiert werden</translation>
    </message>
    <message>
        <source>a folder cannot go into itself</source>
        <translation>ein Ordner kann nicht in sich selbst</translation>
    </message>
    <message>
        <source>a file and a folder of the same name</source>
        <translation>eine Datei und ein Ordner gleichen Namens</translation>
    </message>
    <message>
        <source>the target already has this name, or one it does not tell apart from it</source>
        <translation>das Ziel hat diesen Namen schon, oder einen, den es nicht davon unterscheidet</translation>
    </message>
    <message>
        <source>it changed after it was copied, so it was kept where it was</source>
        <translation>es hat sich nach dem Kopieren geändert und blieb deshalb, wo es war</translation>
    </message>
    <message>
        <source>Cancelled: the run stopped before its end.</source>
        <translation>Abgebrochen: der Lauf wurde vorzeitig beendet.</translation>
    </message>
    <message>
        <source>Cancelled: 1 entry was not deleted.</source>
        <translation>Abgebrochen: 1 Eintrag wurde nicht gelöscht.</translation>
    </message>
    <message>
        <source>Cancelled: %1 entries were not deleted.</source>
        <translation>Abgebrochen: %1 Einträge wurden nicht gelöscht.</translation>
    </message>
    <message>
        <source>the target drive is full: make room on it and try again</source>
        <translation>das Ziellaufwerk ist voll: schaffen Sie Platz darauf und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>%1 is full: make room on it and try again</source>
        <translation>%1 ist voll: schaffen Sie Platz darauf und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>Moving from %1 to the trash</source>
        <translation>Von %1 in den Papierkorb verschieben</translation>
    </message>
    <message>
        <source>Deleting from %1</source>
        <translation>Löschen auf %1</translation>
    </message>
    <message>
        <source>Copying to %1</source>
        <translation>Kopieren nach %1</translation>
    </message>
    <message>
        <source>Renaming on %1</source>
        <translation>Umbenennen auf %1</translation>
    </message>
    <message>
        <source>Moving to %1</source>
        <translation>Verschieben nach %1</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1 and %2</source>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 nach %2</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 auf %2</translation>
    </message>
    <message>
        <source>marked unchangeable (immutable): clear the mark with chattr -i and try again</source>
        <translation>als unveränderlich markiert (immutable): entfernen Sie die Markierung mit chattr -i und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>marked append-only: clear the mark with chattr -a and try again</source>
        <translation>als nur erweiterbar markiert (append-only): entfernen Sie die Markierung mit chattr -a und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>in a folder marked unchangeable (immutable): clear the folder&apos;s mark with chattr -i and try again</source>
        <translation>in einem als unveränderlich markierten Ordner (immutable): entfernen Sie die Markierung des Ordners mit chattr -i und versuchen Sie es noch einmal</translation>
    </message>
    <message>
        <source>in a folder marked append-only: clear the folder&apos;s mark with chattr -a and try again</source>
        <translation>in einem als nur erweiterbar markierten Ordner (append-only): entfernen Sie die Markierung des Ordners mit chattr -a und versuchen Sie es noch einmal</translation>
    </message>
</context>
<context>
    <name>KVURLLabel::TKVURLLabel</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About Brelvox</source>
        <translation>Über Brelvox</translation>
    </message>
    <message>
        <source>Brelvox</source>
        <translation>Brelvox</translation>
    </message>
    <message>
        <source>Floppy disk cleaner.</source>
        <translation>Diskettenleerer.</translation>
    </message>
    <message>
        <source>Written by the Morvale developers</source>
        <translation>Geschrieben von den Morvale-Entwicklern</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Home Page:</source>
        <translation>Homepage:</translation>
    </message>
    <message>
        <source>Version: 1.20</source>
        <translation>Version: 1.20</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Brelvox icon</source>
        <translation>Brelvox-Symbol</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Brelvox</source>
        <translation>Brelvox</translation>
    </message>
    <message>
        <source>&amp;Floppy drives detected:</source>
        <translation>&amp;Gefundene Laufwerke:</translation>
    </message>
    <message>
        <source>(c) Morvale, author@brelvox.example</source>
        <translation>(c) Morvale, author@brelvox.example</translation>
    </message>
    <message>
        <source>Clean all &amp;drives</source>
        <translation>&amp;Alle leeren</translation>
    </message>
    <message>
        <source>&amp;Clean</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>Clean &amp;volume label</source>
        <translation>&amp;Bezeichnung leeren</translation>
    </message>
    <message>
        <source>&amp;Program</source>
        <translation>&amp;Programm</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Content</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>C&amp;ontact Author</source>
        <translation>&amp;Autor schreiben</translation>
    </message>
    <message>
        <source>&amp;Morvale Home Page</source>
        <translation>&amp;Morvale-Homepage</translation>
    </message>
    <message>
        <source>&amp;Brelvox Home Page</source>
        <translation>B&amp;relvox-Homepage</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keines</translation>
    </message>
    <message>
        <source>Error while cleaning floppy drive !!</source>
        <translation>Fehler beim Leeren des Laufwerks!</translation>
    </message>
    <message>
        <source>%1 (gone)</source>
        <translation>%1 (fort)</translation>
    </message>
</context>
<context>
    <name>platform::HelpViewer</name>
    <message>
        <source>Its path goes up a folder with &quot;..&quot;, which the help viewer does not follow; reinstall the program to restore its help.</source>
        <translation>Ihr Pfad geht mit „..“ einen Ordner nach oben, dem die Hilfe nicht folgt. Installieren Sie das Programm neu, um seine Hilfe wiederherzustellen.</translation>
    </message>
    <message>
        <source>It was not found among the installed help files; reinstall the program to restore it.</source>
        <translation>Sie ist nicht unter den installierten Hilfedateien. Installieren Sie das Programm neu, um sie wiederherzustellen.</translation>
    </message>
    <message>
        <source>Brelvox Help</source>
        <translation>Brelvox-Hilfe</translation>
    </message>
    <message>
        <source>Cannot open the help file %1.</source>
        <translation>Die Hilfedatei %1 lässt sich nicht öffnen.</translation>
    </message>
</context>
<context>
    <name>platform::HelpWindow</name>
    <message>
        <source>Brelvox Help</source>
        <translation>Brelvox-Hilfe</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>&amp;Home</source>
        <translation>&amp;Anfang</translation>
    </message>
</context>
<context>
    <name>platform::ProgressWindow</name>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
</context>
<context>
    <name>vcl::MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
</context>
</TS>
