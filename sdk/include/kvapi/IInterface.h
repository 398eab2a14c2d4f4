#pragma once
// Root of every SDK interface. Objects handed out through an interface are deleted by their owner
// through this destructor, which also releases whatever the object still holds.

class IInterface {
public:
    virtual ~IInterface() = default;

protected:
    IInterface() = default;
    IInterface(const IInterface&) = default;
    IInterface& operator=(const IInterface&) = default;
};
