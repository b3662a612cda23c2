#pragma once
// A folder whose entries may not change while the object lives: a file in it can be
// neither removed nor replaced. Root may change any folder it may write, so for root the
// folder is made immutable (chattr +i); for others it loses its write permission.
#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

class TLockedFolder {
public:
    explicit TLockedFolder(const QString& path)
        : path_(path)
        , root_(::geteuid() == 0)
    {
        locked_ = root_ ? QProcess::execute("chattr", {"+i", path_}) == 0
                        : QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~TLockedFolder()
    {
        if (root_)
            QProcess::execute("chattr", {"-i", path_});
        else
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    TLockedFolder(const TLockedFolder&) = delete;
    TLockedFolder& operator=(const TLockedFolder&) = delete;

    bool Locked() const { return locked_; }

private:
    QString path_;
    bool root_;
    bool locked_ = false;
};
