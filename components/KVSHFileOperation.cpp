// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/KVSHFileOperation.h"

#include "build_settings.h"
#include "platform/shell/service.h"

#include <cstring>

namespace KVSHFileOperation {

TKVSHFileOperation::TKVSHFileOperation(QObject *AOwner) : vcl::TComponent(AOwner)
{
    vcl::registerSetType<TKVSetFileOpFlag>();
    // SetAuthor writes to FAuthorSink, so the credit stored here is what Author goes on reading.
    FAuthor = settings::FileOpCredit;
    FSourceFiles = std::make_unique<vcl::TStringList>();
    FTargetFiles = std::make_unique<vcl::TStringList>();
    // Multiple destinations are on from the start: the shell then pairs each source line with the
    // target line at the same position.
    SetOptions(Options() + foMultiDestFiles);
    SetOperation(opCopy);
}

TKVSHFileOperation::~TKVSHFileOperation()
{
    // Left to themselves, the members would go in reverse order of declaration, the target list
    // first.
    FSourceFiles.reset();
    FTargetFiles.reset();
}

void TKVSHFileOperation::SetSourceFiles(vcl::TStringList *Value)
{
    if (!Value)
        throw vcl::EConvertError("Cannot assign a nil to a TStringList");
    FSourceFiles->Assign(*Value);
}

void TKVSHFileOperation::SetTargetFiles(vcl::TStringList *Value)
{
    if (!Value)
        throw vcl::EConvertError("Cannot assign a nil to a TStringList");
    FTargetFiles->Assign(*Value);
}

platform::UINT TKVSHFileOperation::OperationCode() const
{
    switch (FOperation) {
    case opCopy:
        return platform::FO_COPY;
    case opRename:
        return platform::FO_RENAME;
    case opDelete:
        return platform::FO_DELETE;
    case opMove:
        return platform::FO_MOVE;
    }
    // Reached only if FOperation holds a value outside the enumeration; 0 matches none of the
    // shell's operation codes.
    return 0;
}

platform::WORD TKVSHFileOperation::FlagWord() const
{
    struct Flag
    {
        TKVFileOpFlags member;
        platform::WORD flag;
    };
    // The enumerators are plain ordinals, not the shell's bits, so a set cannot be cast to a flag
    // word; an option without a row here would be dropped silently.
    static constexpr Flag flags[] = {
        {foAllowUndo, platform::FOF_ALLOWUNDO},
        {foConfirmMouse, platform::FOF_CONFIRMMOUSE},
        {foFilesOnly, platform::FOF_FILESONLY},
        {foMultiDestFiles, platform::FOF_MULTIDESTFILES},
        {foNoConfirmation, platform::FOF_NOCONFIRMATION},
        {foNoConfirmMkDir, platform::FOF_NOCONFIRMMKDIR},
        {foRenameOnCollision, platform::FOF_RENAMEONCOLLISION},
        {foSilent, platform::FOF_SILENT},
        {foSimpleProgress, platform::FOF_SIMPLEPROGRESS},
    };
    platform::WORD word = 0;
    for (const Flag &f : flags)
        if (FOptions.contains(f.member))
            word |= f.flag;
    return word;
}

// Counts one NUL after each line and one more to close the list: "ab" and "c" need 1 + 3 + 2 = 6
// bytes, an empty list 1.
std::size_t TKVSHFileOperation::ListBufferSize(const vcl::TStringList &List)
{
    std::size_t size = 1;
    for (int i = 0; i < List.Count(); ++i)
        size += List[i].size() + 1;
    return size;
}

// Buffer must hold ListBufferSize(List) bytes for the same, unchanged list. "ab" and "c" become
// ab, NUL, c, NUL, NUL, the closing byte landing at index 5 of 6.
void TKVSHFileOperation::FillListBuffer(char *Buffer, const vcl::TStringList &List)
{
    Buffer[0] = '\0';
    std::size_t p = 0;
    for (int i = 0; i < List.Count(); ++i) {
        const std::string &line = List[i];
        std::memcpy(Buffer + p, line.data(), line.size());
        p += line.size();
        Buffer[p++] = '\0';
    }
    Buffer[p] = '\0';
}

std::int32_t TKVSHFileOperation::Execute()
{
    // Both buffers go on every way out, the source first.
    struct Buffers
    {
        std::unique_ptr<char[]> source, target;
        ~Buffers()
        {
            source.reset();
            target.reset();
        }
    } buffers;
    // The memory starts uninitialised; FillListBuffer then writes every byte that ListBufferSize
    // counted.
    buffers.source = std::make_unique_for_overwrite<char[]>(ListBufferSize(*FSourceFiles));
    buffers.target = std::make_unique_for_overwrite<char[]>(ListBufferSize(*FTargetFiles));
    FillListBuffer(buffers.source.get(), *FSourceFiles);
    FillListBuffer(buffers.target.get(), *FTargetFiles);

    FFileOpStruct.hwnd = static_cast<platform::HWND>(FHandle);
    FFileOpStruct.wFunc = OperationCode();
    // The structure is a member and outlives both buffers, so these pointers hold only during the
    // call below; each Execute sets them again.
    FFileOpStruct.pFrom = buffers.source.get();
    FFileOpStruct.pTo = buffers.target.get();
    FFileOpStruct.fFlags = FlagWord();
    FFileOpStruct.lpszProgressTitle = FProgressTitle.c_str();
    return platform::SHFileOperationA(&FFileOpStruct);
}

} // namespace KVSHFileOperation
