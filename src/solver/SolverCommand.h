#pragma once
// The solver command of one run, built from the CmdLine template. A pure function: the
// template, the folders and the run's values go in, the program and its argument list
// come out.
//
// Paths never travel as text that a shell would read again. The template is split into
// words the way a shell splits them; a placeholder standing in a plain word is replaced
// by the path itself. In the command text that the solver shell runs ("-c ..."), each
// path placeholder becomes a reference to a positional parameter, quoted to fit the
// quotes around it there, and the paths follow the command text as arguments of their
// own. Whatever the template does with a placeholder, the solver sees the path unchanged.
#include <QString>
#include <QStringList>

struct TSolverCommandInput {
    QString Template;        // CmdLine
    QString LocalAppData;    // replaces <LocalAppData>
    QString WorkFolder;      // the run's folder: stars.fit, stars.log, abort
    double ScaleLow = 0;     // "/px
    double ScaleHigh = 0;
    int ImageWidth = 0;      // chooses the downsampling
    int ImageHeight = 0;
    bool Near = false;       // a near solve is wanted
    double NearRA = 0;       // degrees
    double NearDec = 0;
    double NearRadius = 0;
};

struct TSolverCommand {
    QString Executable;      // the solver shell
    QStringList Arguments;
    QString StagedImage;     // <WorkFolder>/stars.fit
    QString LogFile;         // <WorkFolder>/stars.log, the solver's console output
    QString CancelFile;      // <WorkFolder>/abort, the solver stops when it appears
    bool Near = false;       // false when the hint was unusable

    // The command as a shell would need it typed, for the debug command window.
    QString Display() const;
};

TSolverCommand BuildSolverCommand(const TSolverCommandInput& input);

// Quotes a text for the shell when it holds anything but plain path characters.
QString ShellQuote(const QString& text);
// Splits an argument text the way the shell splits words: blanks separate, double and
// single quotes group, a backslash escapes the next character (inside double quotes only
// before '"', '\\', '$' and '`').
QStringList SplitShellWords(const QString& text);
