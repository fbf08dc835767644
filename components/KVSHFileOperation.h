// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/win_types.h"
#include "vcl/component.h"
#include "vcl/string_list.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class tst_KVSHFileOperation;

namespace KVSHFileOperation {
Q_NAMESPACE

enum TKVOpChoice : std::uint8_t { opCopy, opRename, opDelete, opMove };
Q_ENUM_NS(TKVOpChoice)

enum TKVFileOpFlags {
    foAllowUndo,
    foConfirmMouse,
    foFilesOnly,
    foMultiDestFiles,
    foNoConfirmation,
    foNoConfirmMkDir,
    foRenameOnCollision,
    foSilent,
    foSimpleProgress
};
Q_ENUM_NS(TKVFileOpFlags)

using TKVSetFileOpFlag = vcl::Set<TKVFileOpFlags, std::uint16_t>;

// One shell file operation, kept in published properties: a source and a
// target list, an operation and its options, run by Execute as one call.
class TKVSHFileOperation : public vcl::TComponent
{
    Q_OBJECT
    Q_PROPERTY(std::string Author READ Author WRITE SetAuthor)
    Q_PROPERTY(KVSHFileOperation::TKVOpChoice Operation READ Operation WRITE SetOperation)
    Q_PROPERTY(vcl::TStringList *SourceFiles READ SourceFiles WRITE SetSourceFiles)
    Q_PROPERTY(vcl::TStringList *TargetFiles READ TargetFiles WRITE SetTargetFiles)
    Q_PROPERTY(KVSHFileOperation::TKVSetFileOpFlag Options READ Options WRITE SetOptions)
    Q_PROPERTY(std::string ProgressTitle READ ProgressTitle WRITE SetProgressTitle)
    Q_PROPERTY(int Handle READ Handle WRITE SetHandle)
public:
    Q_INVOKABLE explicit TKVSHFileOperation(QObject *AOwner);
    ~TKVSHFileOperation() override;

    const std::string &Author() const { return FAuthor; }
    void SetAuthor(const std::string &value) { FAuthorSink = value; }
    TKVOpChoice Operation() const { return FOperation; }
    void SetOperation(TKVOpChoice value) { FOperation = value; }
    vcl::TStringList *SourceFiles() const { return FSourceFiles.get(); }
    vcl::TStringList *TargetFiles() const { return FTargetFiles.get(); }
    TKVSetFileOpFlag Options() const { return FOptions; }
    void SetOptions(TKVSetFileOpFlag value) { FOptions = value; }
    const std::string &ProgressTitle() const { return FProgressTitle; }
    void SetProgressTitle(const std::string &value) { FProgressTitle = value; }
    std::int32_t Handle() const { return FHandle; }
    void SetHandle(std::int32_t value) { FHandle = value; }

    // Runs the operation and returns the shell's result: 0 for success.
    std::int32_t Execute();

    // Copy the lines, with their objects, into the owned lists; a null list
    // is refused with the assignment error.
    void SetSourceFiles(vcl::TStringList *Value);
    void SetTargetFiles(vcl::TStringList *Value);

private:
    friend class ::tst_KVSHFileOperation; // reads the buffers and codes

    platform::UINT OperationCode() const;
    platform::WORD FlagWord() const;
    static std::size_t ListBufferSize(const vcl::TStringList &List);
    static void FillListBuffer(char *Buffer, const vcl::TStringList &List);

    std::string FAuthor;
    std::string FAuthorSink;
    std::unique_ptr<vcl::TStringList> FSourceFiles;
    std::unique_ptr<vcl::TStringList> FTargetFiles;
    TKVOpChoice FOperation{};
    TKVSetFileOpFlag FOptions;
    platform::SHFILEOPSTRUCTA FFileOpStruct{};
    std::string FProgressTitle;
    std::int32_t FHandle = 0;
};

} // namespace KVSHFileOperation

Q_DECLARE_METATYPE(KVSHFileOperation::TKVSetFileOpFlag)
