#pragma once
// Objects reached by name: device drivers (camera, mount) and automation servers offer
// their properties and methods through this interface, so the code that uses them can be
// written once against names ("ImageArray", "BinX", "StartExposure") and driven in tests
// by a scripted object.
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <vector>

// Thrown by an implementation when the driver reports an error or cannot do what was
// asked. Text is the driver's own message, ready to be shown to the user.
struct TAutomationError {
    QString Text;
};

class TLateBoundObject {
public:
    virtual ~TLateBoundObject() = default;
    // Reads a property by name; throws TAutomationError when the driver fails.
    virtual QVariant GetProperty(const QString& name) = 0;
    // Writes a property by name; throws TAutomationError when the driver fails.
    virtual void SetProperty(const QString& name, const QVariant& value) = 0;
    // Calls a method by name with positional arguments; throws TAutomationError.
    virtual QVariant Invoke(const QString& method, const QVariantList& args = {}) = 0;
};

// A camera's image array ("ImageArray" property): Planes planes of Width x Height integer
// values. Plane p, row y, column x is stored at Values[(p * Height + y) * Width + x];
// a monochrome image has one plane, a colour image three (red, green, blue).
struct TImageArray {
    int Width = 0;
    int Height = 0;
    int Planes = 0;
    std::vector<int32_t> Values;

    // True when Values holds exactly Width x Height x Planes elements.
    bool IsComplete() const
    {
        return Width >= 0 && Height >= 0 && Planes >= 0
            && Values.size() == size_t(Width) * size_t(Height) * size_t(Planes);
    }
    // Value at column x, row y of a plane; no bounds check (see IsComplete).
    int At(int x, int y, int plane = 0) const
    {
        return Values[(size_t(plane) * size_t(Height) + size_t(y)) * size_t(Width) + size_t(x)];
    }
};

Q_DECLARE_METATYPE(TImageArray)
