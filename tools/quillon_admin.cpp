// Set-up helper for administrators and scripts: hashes staff passwords, writes
// setting.json with the programs' own scrambling and shows which certificate the
// database server presents. Secrets come on stdin.
#include "connection_settings.h"
#include "server_tls.h"
#include "staff_password.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {
int usage()
{
    std::fputs("usage: quillon_admin hash-password              (password on stdin)\n"
               "       quillon_admin write-settings FILE HOST PORT USER [--tls-ca CA_FILE [--no-verify-name]]\n"
               "                                                      (password on stdin)\n"
               "       quillon_admin server-fingerprint HOST PORT [CA_FILE]\n",
               stderr);
    return 2;
}

// The options after write-settings' four places; false on anything it does not know.
bool parseTlsOptions(const QStringList &options, quillon::TlsSettings *tls)
{
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i) == QLatin1String("--tls-ca") && i + 1 < options.size() && !options.at(i + 1).isEmpty())
            tls->caFile = options.at(++i);
        else if (options.at(i) == QLatin1String("--no-verify-name"))
            tls->verifyHostName = false;
        else
            return false;
    }
    return tls->enabled() || tls->verifyHostName;
}

int serverFingerprint(const QStringList &args)
{
    bool ok = false;
    const uint port = args.at(3).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return usage();
    quillon::TlsSettings tls;
    if (args.size() == 5)
        tls.caFile = args.at(4);
    const quillon::ServerCertificateCheck check =
        quillon::checkServerCertificate(args.at(2), quint16(port), tls, 10000);
    if (!check.ok) {
        std::fprintf(stderr, "quillon_admin: %s\n", qPrintable(check.reason));
        return 1;
    }
    std::printf("%s\n", qPrintable(quillon::certificateFingerprint(check.certificate)));
    return 0;
}

QString readSecret()
{
    QTextStream in(stdin);
    return in.readLine();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("hash-password")) {
        const QString password = readSecret();
        if (password.isEmpty()) {
            std::fputs("quillon_admin: empty password\n", stderr);
            return 1;
        }
        const QString hash = quillon::hashStaffPassword(password);
        if (hash.isEmpty()) {
            std::fputs("quillon_admin: hashing failed\n", stderr);
            return 1;
        }
        std::printf("%s\n", qPrintable(hash));
        return 0;
    }
    if (args.size() >= 6 && args.at(1) == QLatin1String("write-settings")) {
        quillon::TlsSettings tls;
        if (!parseTlsOptions(args.mid(6), &tls))
            return usage();
        QFile file(args.at(2));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "quillon_admin: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        const QByteArray document =
            quillon::serializeConnectionSettings(args.at(3), readSecret(), args.at(4), args.at(5), tls);
        if (file.write(document) != document.size() || !file.flush())
            return 1;
        return 0;
    }
    if ((args.size() == 4 || args.size() == 5) && args.at(1) == QLatin1String("server-fingerprint"))
        return serverFingerprint(args);
    return usage();
}
