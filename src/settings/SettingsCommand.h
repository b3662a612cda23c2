#pragma once
// "orvane /sfset Name=Value ...": changes persisted settings without opening a window.
#include <QStringList>
#include <QTextStream>

// Applies every assignment to the stored settings and saves them once. Names are the
// persisted setting names (letter case ignored; filters as Filter01..Filter10); values are
// integers, reals with "." as decimal separator, booleans (True/False, 1/0, yes/no) or
// text. A name or value that cannot be taken is reported on err ("Unknown setting: X",
// "Invalid value for X: Y") and then nothing is saved. A solver command without the
// solver shell is replaced by the default one, as at start-up, with a note on err.
// ServicePassword is taken only as "ServicePassword=-", the password then read as one line
// of standard input (a command line is seen by every user in ps); ServiceAddress must be
// a service address (ServiceAddressProblem), and is never repeated with credentials in it.
// Without assignments, prints every persisted setting as Name=Value lines on out.
// Returns 0 on success, 1 on error.
int RunSettingsCommand(const QStringList& assignments, QTextStream& out, QTextStream& err);
