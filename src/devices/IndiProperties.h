/*
 * Names every INDI property and element the drivers read or send, grouped by the kind of device
 * that offers them. They are C++17 inline variables, so every file that includes this header
 * shares one object for each name instead of holding its own copy. Each string is compared with,
 * or sent as, a property or element name, so one that differs from what the server uses by a
 * single character is never matched.
 */
#pragma once
// The INDI properties and elements the drivers use, by the names the INDI standard gives
// them: one place to read what the program asks of a server, and no name typed twice.
#include <QString>

namespace Indi {

// Every device.
inline const QString Connection = QStringLiteral("CONNECTION");
// Connect and Disconnect are the two elements of the Connection switch vector; a connect request
// sends Connect on and Disconnect off together.
inline const QString Connect = QStringLiteral("CONNECT");
inline const QString Disconnect = QStringLiteral("DISCONNECT");
inline const QString DriverInfo = QStringLiteral("DRIVER_INFO");
inline const QString DriverInterface = QStringLiteral("DRIVER_INTERFACE");
// 16 is 1 << 4, so this names a single bit of the DRIVER_INTERFACE number.
constexpr int FilterInterface = 16;  // DRIVER_INTERFACE bit of filter wheels

// Telescopes.
inline const QString EquatorialEod = QStringLiteral("EQUATORIAL_EOD_COORD");
// In the INDI standard, RA is given in hours and DEC in degrees, which is why the program's RA in
// degrees is divided by 15 before it is sent.
inline const QString Ra = QStringLiteral("RA");
inline const QString Dec = QStringLiteral("DEC");
// A switch vector whose element picks what a new coordinate does: Sync and Track are two of its
// elements.
inline const QString OnCoordSet = QStringLiteral("ON_COORD_SET");
inline const QString Sync = QStringLiteral("SYNC");
inline const QString Track = QStringLiteral("TRACK");
inline const QString TrackState = QStringLiteral("TELESCOPE_TRACK_STATE");
inline const QString TrackOn = QStringLiteral("TRACK_ON");
inline const QString TrackOff = QStringLiteral("TRACK_OFF");
inline const QString GeographicCoord = QStringLiteral("GEOGRAPHIC_COORD");
inline const QString Latitude = QStringLiteral("LAT");
inline const QString Longitude = QStringLiteral("LONG");
inline const QString AbortMotion = QStringLiteral("TELESCOPE_ABORT_MOTION");
// The same element name serves the telescope's abort vector and the camera's exposure abort
// vector.
inline const QString Abort = QStringLiteral("ABORT");  // also of CCD_ABORT_EXPOSURE

// Cameras.
inline const QString CcdInfo = QStringLiteral("CCD_INFO");
// CcdMaxX, CcdMaxY and CcdPixelSizeX are elements of CcdInfo.
inline const QString CcdMaxX = QStringLiteral("CCD_MAX_X");
inline const QString CcdMaxY = QStringLiteral("CCD_MAX_Y");
inline const QString CcdPixelSizeX = QStringLiteral("CCD_PIXEL_SIZE_X");
inline const QString CcdBinning = QStringLiteral("CCD_BINNING");
inline const QString HorBin = QStringLiteral("HOR_BIN");
inline const QString VerBin = QStringLiteral("VER_BIN");
inline const QString CcdFrame = QStringLiteral("CCD_FRAME");
// FrameX to FrameHeight are the four elements of the CcdFrame number vector.
inline const QString FrameX = QStringLiteral("X");
inline const QString FrameY = QStringLiteral("Y");
inline const QString FrameWidth = QStringLiteral("WIDTH");
inline const QString FrameHeight = QStringLiteral("HEIGHT");
inline const QString CcdExposure = QStringLiteral("CCD_EXPOSURE");
inline const QString CcdExposureValue = QStringLiteral("CCD_EXPOSURE_VALUE");
inline const QString CcdAbortExposure = QStringLiteral("CCD_ABORT_EXPOSURE");
inline const QString CcdFrameType = QStringLiteral("CCD_FRAME_TYPE");
inline const QString FrameLight = QStringLiteral("FRAME_LIGHT");
inline const QString FrameDark = QStringLiteral("FRAME_DARK");
inline const QString Ccd1 = QStringLiteral("CCD1");  // the primary chip's image
inline const QString UploadMode = QStringLiteral("UPLOAD_MODE");
inline const QString UploadClient = QStringLiteral("UPLOAD_CLIENT");
inline const QString TransferFormat = QStringLiteral("CCD_TRANSFER_FORMAT");
inline const QString FormatFits = QStringLiteral("FORMAT_FITS");
inline const QString Compression = QStringLiteral("CCD_COMPRESSION");
// The Compression element that turns compression off.
inline const QString CompressionOff = QStringLiteral("INDI_DISABLED");
// ActiveFilter is one element of the ActiveDevices text vector.
inline const QString ActiveDevices = QStringLiteral("ACTIVE_DEVICES");
inline const QString ActiveFilter = QStringLiteral("ACTIVE_FILTER");

// Filter wheels.
inline const QString FilterSlot = QStringLiteral("FILTER_SLOT");
inline const QString FilterSlotValue = QStringLiteral("FILTER_SLOT_VALUE");
inline const QString FilterName = QStringLiteral("FILTER_NAME");

}  // namespace Indi
