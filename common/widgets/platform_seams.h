#pragma once

#include "system_seams.h"

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The one place the programs reach modal boxes, the desktop and a restart.
// Tests replace each hook so nothing blocks and nothing leaves the machine.
namespace quillon {

enum class BoxKind { Information, Warning, Critical, Question };

using MessageHook = std::function<QMessageBox::StandardButton(
    BoxKind, QWidget *, const QString &title, const QString &text, QMessageBox::StandardButtons)>;

QMessageBox::StandardButton showMessage(BoxKind kind, QWidget *parent, const QString &title,
                                        const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
void setMessageHook(MessageHook hook);

bool openUrl(const QUrl &url);
void setUrlOpener(std::function<bool(const QUrl &)> opener);

// Starts `program` detached with no arguments (the self-restart after saving settings).
bool startDetachedProgram(const QString &program);
void setProgramStarter(std::function<bool(const QString &)> starter);

// A secret typed into a modal prompt (echo off); empty when cancelled.
using SecretPrompt = std::function<QString(QWidget *, const QString &title, const QString &label)>;
QString askSecret(QWidget *parent, const QString &title, const QString &label);
void setSecretPrompt(SecretPrompt prompt);

} // namespace quillon
