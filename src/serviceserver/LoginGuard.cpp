#include "serviceserver/LoginGuard.h"

#include <algorithm>

namespace {

constexpr qint64 LongestWaitMs = 60000;
constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;
// Past this many remembered addresses the ones with nothing to remember are dropped.
constexpr qsizetype PruneAbove = 4096;

}  // namespace

bool TLoginGuard::Open(const QHostAddress& address)
{
    if (open_ >= limits_.MaxConnections)
        return false;
    TPeer& peer = peers_[address];
    if (peer.Connections >= limits_.MaxPerAddress)
        return false;
    ++peer.Connections;
    ++open_;
    return true;
}

void TLoginGuard::Closed(const QHostAddress& address)
{
    const auto it = peers_.find(address);
    if (it == peers_.end())
        return;
    --it->Connections;
    --open_;
    if (it->Connections <= 0 && (it->Failures == 0 || it->ForgetAt.hasExpired()))
        peers_.erase(it);
}

qint64 TLoginGuard::WaitBeforeCheck(const QHostAddress& address) const
{
    const auto it = peers_.constFind(address);
    if (it == peers_.constEnd() || it->Failures <= limits_.FreeFailures || it->ForgetAt.hasExpired())
        return 0;
    return std::max<qint64>(0, it->BlockedUntil.remainingTime());
}

void TLoginGuard::Failed(const QHostAddress& address)
{
    if (peers_.size() > PruneAbove)
        Prune();
    TPeer& peer = peers_[address];
    if (peer.ForgetAt.hasExpired())
        peer.Failures = 0;
    ++peer.Failures;
    const int counted = peer.Failures - limits_.FreeFailures;
    const qint64 wait = counted <= 0 ? 0 : std::min(LongestWaitMs, qint64(limits_.FirstFailureWaitMs) << std::min(counted - 1, 20));
    peer.BlockedUntil = QDeadlineTimer(wait);
    peer.ForgetAt = QDeadlineTimer(ForgetAfterMs);
}

void TLoginGuard::Succeeded(const QHostAddress& address)
{
    const auto it = peers_.find(address);
    if (it != peers_.end())
        it->Failures = 0;
}

void TLoginGuard::Prune()
{
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (it->Connections <= 0 && (it->Failures == 0 || it->ForgetAt.hasExpired()))
            it = peers_.erase(it);
        else
            ++it;
    }
}
