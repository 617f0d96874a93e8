/*
 * Declares an upgrade dialog that handles three kinds of download with one set of reply handlers.
 * startDownload takes the address and the kind, and the handlers receive the reply together with
 * its Transfer, so byte counts and the stop flag belong to a single download and not to the
 * dialog.
 */
#pragma once

#include "quillon_version.h"
#include "upgrade_settings.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace Ui {
class DialogUpgrade;
}

// Fetches the published version record, offers the package it names and opens the
// package only after its signature checks out against the configured key.
class DialogUpgrade : public QDialog
{
    Q_OBJECT
public:
    explicit DialogUpgrade(QWidget *parent = nullptr);
    // Must be defined where Ui::DialogUpgrade is complete, because unique_ptr deletes it there.
    ~DialogUpgrade() override;

private slots:
    void on_pushButton_Check_Upgrade_clicked();
    void on_pushButton_upgrade_clicked();
    void on_pushButton_exit_clicked();
    void on_progressBar_valueChanged(int value);

private:
    enum class Download { Record, Package, Signature };
    // Passed by shared_ptr, so it lives as long as any holder keeps a copy. kind has no default
    // and must be set on creation.
    struct Transfer {
        Download kind;
        qint64 limit = 0;
        qint64 received = 0;
        bool stopped = false;
        QByteArray memory; // the signature is kept in memory, never written
    };

    QNetworkReply *startDownload(const QUrl &url, Download kind);
    void onReadyRead(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer);
    void onProgress(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer, qint64 received, qint64 total);
    void onFinished(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer);
    void stopOversized(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer);
    void runInstallation();
    void verifyAndOpen(const QByteArray &signatureFile);
    void refusePackage(const QString &why);
    void log(const QString &line);
    QString folderText() const;
    QString packagePath() const;

    std::unique_ptr<Ui::DialogUpgrade> ui;
    quillon::UpgradeSettings m_settings;
    QString m_versionText = quillon::kVersionText;
    QNetworkAccessManager *m_network = nullptr;
    // Turns null by itself when the reply is destroyed, so test it before use.
    QPointer<QNetworkReply> m_reply;
    QFile *m_localFile = nullptr;
    QString m_packageUrl;
    QString m_packageFileName;
    bool m_installing = false;
};
