#pragma once
// The arithmetic behind the near-solve and advanced-settings windows, kept apart from
// the widgets so it can be checked on its own.
#include <QString>

// Limits of the near-solve search radius, degrees.
constexpr int MinNearRadius = 1;
constexpr int MaxNearRadius = 180;
constexpr int DesignNearRadius = 10;

// The radius the near-solve window proposes: the last one chosen; else the last solved
// field of view (arc minutes) in whole degrees, rounded up; else 10. Within 1 ... 180.
int ProposedNearRadius(double lastRadius, double lastFovArcmin);
// The step of the radius arrows at a position: 1 up to 9, 5 up to 49, 10 beyond.
int NearRadiusIncrement(int position);

// The solver folder of a command template: the text before the solver shell marker.
QString SolverFolderOf(const QString& cmdLine, int solverPathEnd);
// The folder part of the default template ("<LocalAppData>/Astrometry").
QString DefaultSolverFolder();
// The template with another solver folder: folder + the template from the shell marker on
// (at most 1024 characters of it). An empty folder leaves the template as it is.
QString CmdLineWithFolder(const QString& folder, const QString& cmdLine, int solverPathEnd);

class TProgramSettings;

// Why the solver folder typed in the advanced settings cannot be taken; empty when it can
// (the folder of the current template, or a folder that holds an installed solver package
// the template then names). Nothing is created or changed either way.
QString SolverFolderRefusal(const TProgramSettings& settings, const QString& folder);
