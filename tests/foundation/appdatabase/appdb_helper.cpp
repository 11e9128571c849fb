// Test helper: a second process using the configuration database.
//   appdb_helper hold <profile>                 opens it, prints "ready", waits for stdin to close
//   appdb_helper read <profile> <sec> <key> <default>   prints the setting
// Errors print the message and exit with 2.
#include "uAppDatabase.h"
#include "uProfiles.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    try {
        if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
            SetCurrentProfileName(QString::fromUtf8(argv[2]));
            ReadSetting(QStringLiteral("App"), QStringLiteral("Held"), QStringLiteral("1"));
            std::cout << "ready" << std::endl;
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            CloseDatabase();
            return 0;
        }
        if (argc == 6 && std::strcmp(argv[1], "read") == 0) {
            SetCurrentProfileName(QString::fromUtf8(argv[2]));
            const QString v = ReadSetting(QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]),
                                          QString::fromUtf8(argv[5]));
            std::cout << v.toStdString() << std::endl;
            CloseDatabase();
            return 0;
        }
        std::cerr << "usage" << std::endl;
        return 1;
    } catch (const std::exception &e) {
        std::cout << e.what() << std::endl;
        return 2;
    }
}
