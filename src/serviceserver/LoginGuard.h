#pragma once
// What keeps orvane-service usable while someone guesses passwords or floods it with
// connections: the count of open connections per address and in all, and a backoff per
// address after failed logins (past a few free ones, each failure doubles the wait, up to
// a minute; a success or a quiet quarter of an hour clears it). The guard only counts and answers questions;
// the server asks it before it lets a connection in and before it spends a key derivation.
#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>

struct TServiceLimits {
    int TimeoutMs = 20000;     // for a request's head, and (plus 1 s per 64 KiB) for its body
    int MaxConnections = 512;  // open at once, in all (below the usual limit of 1024 open files)
    int MaxPerAddress = 64;    // open at once from one address (a club behind one router, each
                               // program keeping a few connections open)
    int MaxPendingChecks = 32; // password checks waiting for the key derivation, in all
    int FreeFailures = 3;          // failed logins an address may have before it must wait (a mistyped password)
    int FirstFailureWaitMs = 250;  // the wait after the next failed login; it doubles with each further one
};

class TLoginGuard {
public:
    explicit TLoginGuard(const TServiceLimits& limits) : limits_(limits) {}

    // True when one more connection from the address is allowed; it is then counted until Closed.
    bool Open(const QHostAddress& address);
    void Closed(const QHostAddress& address);
    int OpenConnections() const { return open_; }

    // Milliseconds the address must still wait before its next password check; 0 when it may.
    qint64 WaitBeforeCheck(const QHostAddress& address) const;
    void Failed(const QHostAddress& address);
    void Succeeded(const QHostAddress& address);

private:
    struct TPeer {
        int Connections = 0;
        int Failures = 0;
        QDeadlineTimer BlockedUntil;
        QDeadlineTimer ForgetAt;
    };
    void Prune();
    TServiceLimits limits_;
    QHash<QHostAddress, TPeer> peers_;
    int open_ = 0;
};
