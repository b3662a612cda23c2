#pragma once
// Where an image is expected on the sky, for a solve that looks there first: right
// ascension and declination of the centre and the search radius, all in degrees. It is a
// value handed to the solve that uses it (a request, a solve function's call); the one the
// windows share for the next solve is the session's (TSession::NextSolveHint).
struct TNearHint {
    double RA = 0;
    double Dec = 0;
    double Radius = 0;
};
