#pragma once
// A home of its own for a benchmark that runs the real program from outside:
// HOME and the XDG folders inside a temporary folder, so that its runs find
// only what this run made (settings, caches) and its runtime folder is its own.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

inline void UsePrivateHome(const QTemporaryDir& home)
{
    auto use = [](const char* variable, const QString& path) {
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    };
    use("HOME", home.path());
    use("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    use("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")));
    use("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")));
    use("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
