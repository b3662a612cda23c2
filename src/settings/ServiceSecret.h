#pragma once
// Where the web service's password is kept: never in the settings file, which other
// programs and backups read, but in the desktop's secret store (the Secret Service or
// KWallet, through QtKeychain), or, on a machine where none answers (a server, a test, a
// session without a desktop), in a file only the user can read (mode 0600 in a folder of
// mode 0700 under the configuration folder). A stored file is used first, so a machine that
// has one never waits for a secret store.
#include <QString>

#include "platform/Result.h"

#include <optional>

namespace ServiceSecret {

// The stored password; nullopt when none is stored, a failure when what is there cannot be
// read.
TExpected<std::optional<QString>> Read();
// Stores the password, in the secret store when one answers, else in the private file; the
// other place is cleared. Fails with the reason when neither could take it.
TResult Write(const QString& password);
// Why the last Write of this process failed; empty when it did not.
QString LastWriteProblem();
// The private file and its folder.
QString PrivateFilePath();

}  // namespace ServiceSecret
