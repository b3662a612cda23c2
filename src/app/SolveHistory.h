#pragma once
// The solve log as the windows read and clear it: whether a file has a stored solution,
// whether any image was ever solved, and forgetting solutions. The solver writes the same
// log through TSolveLog; this is the user's side of it.
//
// The database is the one the settings name at the time of each call (the data folder may
// change while the program runs), opened for that call alone.
#include <QString>

class TProgramSettings;

class TSolveHistory {
public:
    explicit TSolveHistory(const TProgramSettings& settings)
        : settings_(settings)
    {
    }

    // The newest solution of the file still fits it (same name, time and size). Throws
    // TDatabaseError.
    bool HasSolution(const QString& imagePath) const;
    // No image has ever been solved. Throws TDatabaseError.
    bool NoSolvedImages() const;
    // Forgets the stored solution of one file. Throws TDatabaseError.
    void Forget(const QString& imagePath) const;
    // Forgets every stored solution. Throws TDatabaseError.
    void ForgetAll() const;

private:
    const TProgramSettings& settings_;
};
