#include "app/InstanceHandover.h"

#include "platform/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLockFile>

namespace {

constexpr int PollMs = 200;
// The running instance is asked again this often: a new one (started by a caller after
// the last one ended) learns of the desktop start too, and the count stays current.
constexpr int AskEveryMs = 2000;
// An instance that takes longer than this to answer a "raise" is asked again later.
constexpr int AnswerMs = 3000;
// A holder of the lock that has never answered by then is not waited for.
constexpr int FirstAnswerMs = 10000;

}  // namespace

TInstanceHandover::TInstanceHandover(QLockFile& lock, int limitMs, QObject* parent)
    : QObject(parent), lock_(lock), limitMs_(limitMs)
{
    connect(&poll_, &QTimer::timeout, this, &TInstanceHandover::Poll);
}

int TInstanceHandover::LimitMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORVANE_DESKTOP_WAIT_SECONDS", &ok);
    return ok && seconds > 0 ? seconds * 1000 : 120000;
}

void TInstanceHandover::Start()
{
    since_.start();
    poll_.start(PollMs);
    QMetaObject::invokeMethod(this, &TInstanceHandover::Poll, Qt::QueuedConnection);
}

void TInstanceHandover::Cancel()
{
    Finish(TEnd::Cancelled);
}

void TInstanceHandover::Finish(TEnd end)
{
    if (end_ != TEnd::Waiting)
        return;
    end_ = end;
    poll_.stop();
    emit finished();
}

void TInstanceHandover::Poll()
{
    if (end_ != TEnd::Waiting)
        return;
    if (Instance::ClaimLock(lock_))
        return Finish(TEnd::Claimed);
    if (since_.hasExpired(limitMs_))
        return Finish(heard_ ? TEnd::GaveUp : TEnd::NoAnswer);
    if (!heard_ && since_.hasExpired(FirstAnswerMs))
        return Finish(TEnd::NoAnswer);
    if (!lastAsked_.isValid() || lastAsked_.hasExpired(AskEveryMs))
        Ask();
}

void TInstanceHandover::Ask()
{
    lastAsked_.start();
    const QDeadlineTimer answer(AnswerMs);
    const InstanceClient::TReply reply = InstanceClient::Send(
        QJsonObject{{QStringLiteral("call"), QStringLiteral("raise")}}, [](const QString&) {},
        [&answer] { return !answer.hasExpired(); });
    // Nobody answering: the instance is starting or ending; the lock tells on the next poll.
    if (reply.Outcome != InstanceClient::TOutcome::Answered)
        return;
    if (reply.Answer.value(QStringLiteral("window")).toBool(true))
        return Finish(TEnd::WindowShown);
    heard_ = true;
    jobs_ = reply.Answer.value(QStringLiteral("jobs")).toInt();
    emit waiting(jobs_);
}
