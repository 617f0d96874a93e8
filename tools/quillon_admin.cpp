// Set-up helper for administrators and scripts: hashes staff passwords and
// writes setting.json with the programs' own scrambling. Secrets come on stdin.
#include "connection_settings.h"
#include "staff_password.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {
int usage()
{
    std::fputs("usage: quillon_admin hash-password              (password on stdin)\n"
               "       quillon_admin write-settings FILE HOST PORT USER  (password on stdin)\n",
               stderr);
    return 2;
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
    if (args.size() == 6 && args.at(1) == QLatin1String("write-settings")) {
        QFile file(args.at(2));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "quillon_admin: cannot write %s\n", qPrintable(args.at(2)));
            return 1;
        }
        const QByteArray document =
            quillon::serializeConnectionSettings(args.at(3), readSecret(), args.at(4), args.at(5));
        if (file.write(document) != document.size() || !file.flush())
            return 1;
        return 0;
    }
    return usage();
}
