#pragma once
// "orvane /serveapi [--listen ADDRESS] [--port N]": Orvane as a local Astrometry.net web
// API service, without any window, for capture programs that solve through that API
// (KStars/Ekos, N.I.N.A., ...).
//
// It is the running instance while it serves: "/solvefile" callers hand their requests to
// it and share its solve queue with the uploads, and "orvane /stop" stops every solve,
// upload or not (the uploads then report failure); the service goes on. SIGTERM, SIGINT
// and SIGHUP stop the solves and end the service.
#include <QStringList>

// args: the program's arguments without the program name ("/serveapi", ...). The exit code.
int RunServeApiMode(const QStringList& args);

struct TServeApiOptions {
    QString Address = QStringLiteral("127.0.0.1");
    int Port = 0;          // 0: the ApiPort setting
    QString Problem;       // an argument that cannot be used
};
TServeApiOptions ParseServeApiArguments(const QStringList& args);
