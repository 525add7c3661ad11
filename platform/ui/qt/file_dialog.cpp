// The file dialog: Qt's own (the same on every desktop), held to what the program allows.
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

// Whether `path` is a choice the restrictions allow.
bool Allowed(const QString& path, const QString& folder, const QString& pattern,
             const FileSelectOptions& o) {
    QFileInfo f(path);
    if (o.restrictFolder && QDir(f.absolutePath()) != QDir(QFileInfo(folder).absoluteFilePath()))
        return false;
    if (o.restrictExtension && !pattern.isEmpty() && !QDir::match(pattern, f.fileName()))
        return false;
    return true;
}

}  // namespace

std::optional<std::string> RunFileDialog(QWidget* parent, const std::string& folderIn,
                                         const std::string& patternIn, const std::string& title,
                                         const FileSelectOptions& o) {
    const QString folder = Q(folderIn), pattern = Q(patternIn);
    QFileDialog d(parent, Q(title), folder);
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(o.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(o.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    if (!pattern.isEmpty()) filters << pattern;
    if (!o.restrictExtension || pattern.isEmpty()) filters << "*";
    d.setNameFilters(filters);
    if (o.save && o.restrictExtension && pattern.startsWith("*."))
        d.setDefaultSuffix(pattern.mid(2));
    if (!o.allowMakeFolder) {
        // no folder is made from the dialog: neither its button nor its context menu
        d.setOption(QFileDialog::ReadOnly);
        if (auto* b = d.findChild<QToolButton*>("newFolderButton")) b->hide();
    }
    if (o.restrictFolder) {
        QObject::connect(&d, &QFileDialog::directoryEntered, &d, [&d, folder](const QString& dir) {
            if (QDir(dir) != QDir(QFileInfo(folder).absoluteFilePath())) d.setDirectory(folder);
        });
        for (const char* name : {"backButton", "forwardButton", "toParentButton"})
            if (auto* b = d.findChild<QToolButton*>(name)) b->hide();
    }
    if (!o.allowCancel)
        if (auto* box = d.findChild<QDialogButtonBox*>("buttonBox"))
            if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) cancel->hide();
    for (;;) {
        const bool accepted = d.exec() == QDialog::Accepted;
        const QStringList chosen = d.selectedFiles();
        if (accepted && !chosen.isEmpty() && Allowed(chosen.front(), folder, pattern, o))
            return chosen.front().toStdString();
        // a choice the restrictions refuse, or a dialog that cannot be cancelled: asked again
        if (!accepted && o.allowCancel) return std::nullopt;
    }
}

}  // namespace qd57::ui::qtview
