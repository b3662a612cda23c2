#pragma once
// The error the database's operations raise, on its own so that a window that only catches
// it (around a model's call) needs nothing else of the database.
#include <QString>

// A database error passed on to the caller of the operations that raise.
struct TDatabaseError {
    QString Text;
};
