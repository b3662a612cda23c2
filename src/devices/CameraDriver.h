#pragma once
// A camera (with the filter wheel that goes with it) as the program drives it, whatever
// reaches it: the operations TCamera is made of, typed, so no caller names a protocol's
// property. Implemented for INDI (TIndiCamera) and Alpaca (TAlpacaCamera). MaxIm DL's
// camera is driven as a whole by TMaxImCamera instead, since MaxIm DL runs the exposure
// and saves the image itself.
//
// Every operation returns a TDeviceReply (DeviceReply.h) that ends later, on the event
// loop, with the value said here or with the text of what went wrong. Sizes count
// pixels: the sensor unbinned pixels, the frame binned ones (as ASCOM does).
#include "devices/CameraFrame.h"
#include "devices/DeviceDriver.h"
#include "platform/Result.h"

#include <QString>

#include <functional>
#include <memory>

class TCameraDriver {
public:
    virtual ~TCameraDriver() = default;

    // Connects the camera and prepares it to send its images to this program. Ends with
    // true.
    virtual TDeviceReply* Connect() = 0;
    // The sensor's width and height (int), its pixel width in micrometres (number), and
    // its kind as ASCOM's SensorType (int; 0 monochrome).
    virtual TDeviceReply* ReadSensorWidth() = 0;
    virtual TDeviceReply* ReadSensorHeight() = 0;
    virtual TDeviceReply* ReadPixelSize() = 0;
    virtual TDeviceReply* ReadSensorType() = 0;
    // Binning of each axis (int).
    virtual TDeviceReply* ReadBinX() = 0;
    virtual TDeviceReply* ReadBinY() = 0;
    virtual TDeviceReply* SetBinX(int bin) = 0;
    virtual TDeviceReply* SetBinY(int bin) = 0;
    // The part of the sensor the next exposure reads, in binned pixels.
    virtual TDeviceReply* SetFrame(const TSubframe& frame) = 0;

    // Ends once the exposure has started (light: a light frame, not a dark one).
    virtual TDeviceReply* StartExposure(double seconds, bool light) = 0;
    virtual TDeviceReply* AbortExposure() = 0;
    // Whether the image of the last exposure has arrived (bool); fails when the exposure
    // failed.
    virtual TDeviceReply* ReadImageReady() = 0;
    // The camera's state as ASCOM's CameraStates (int): 0 idle, 1 waiting, 2 exposing,
    // 3 reading out, 4 downloading, 5 error.
    virtual TDeviceReply* ReadCameraState() = 0;

    // True when the driver hands over the finished image file (SaveImage) instead of its
    // pixels (ReadImageArray).
    virtual bool DeliversImageFiles() const = 0;
    // Stores the image that arrived as the file path (ends with true).
    virtual TDeviceReply* SaveImage(const QString& path) = 0;
    // The pixels of the image that arrived (a TImageArray, LateBound.h).
    virtual TDeviceReply* ReadImageArray() = 0;

    // The filter wheel: whether there is one (bool), its slot names (QStringList), and
    // turning it to a slot (from 0), ending when it has arrived.
    virtual TDeviceReply* ReadHasFilterWheel() = 0;
    virtual TDeviceReply* ReadFilterNames() = 0;
    virtual TDeviceReply* MoveFilter(int index) = 0;

    // True once the link to the camera is gone for good (an INDI server closed the
    // connection): the owner then creates a fresh driver instead of using this one.
    virtual bool LinkLost() const = 0;
    virtual void SetTimeouts(const TDeviceTimeouts& timeouts) = 0;
};

// Creates the camera driver named by an identifier (INDI or Alpaca, see DeviceId.h), or says
// why the identifier cannot be used.
using TCameraDriverFactory =
    std::function<TExpected<std::unique_ptr<TCameraDriver>>(const QString& identifier)>;
TExpected<std::unique_ptr<TCameraDriver>> CreateCameraDriver(const QString& identifier);
