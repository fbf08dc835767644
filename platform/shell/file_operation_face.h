// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/runs/run_face.h"
#include "platform/shell/win_types.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace platform {

class ProgressWindow;

// The shell's face of one SHFileOperationA: its progress window (unless
// FOF_SILENT) and its questions, owned by the window that op.hwnd names.
class FileOperationFace : public RunFace
{
public:
    explicit FileOperationFace(const SHFILEOPSTRUCTA &op);
    ~FileOperationFace() override;

    void showProgress(RunProgress &run) override;
    bool progressUp() const override;
    bool confirmDelete(std::uint64_t count) override;
    Replace askReplace(std::string_view name) override;
    bool askCreateFolder(const std::string &folder) override;

private:
    const SHFILEOPSTRUCTA &m_op;
    QPointer<QWidget> m_owner;
    std::unique_ptr<ProgressWindow> m_progress;
};

} // namespace platform
