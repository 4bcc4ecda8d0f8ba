// The device library of another process, reached over the wire: every operation becomes a call
// frame handed to the transport, and the answer is checked and written back into the caller's
// arguments. A transport failure, a broken frame or an error frame from the host is thrown as
// wire::BridgeError; what to make of it is the owner's business.
#pragma once

#include <initializer_list>

#include "device/DeviceLibrary.h"
#include "device/bridge/WireFormat.h"

class WireLibrary : public DeviceLibrary {
  public:
#include "device/DeviceLibraryOverrides.inc"
    // The handle belongs to the other process, which closes it.
    void CloseHandle(int32_t h) override;

  protected:
    // Sends one call frame and returns the frame that answers it.
    virtual wire::Bytes exchange(const wire::Bytes &callFrame) = 0;
    // The codec refused an argument (TooLong) or the answer (BadFrame) of `op`; the error is
    // thrown on unless this throws in its place (a transport that ends its peer).
    virtual void codecFailed(deviceops::Op op, const wire::BridgeError &error);

  private:
    int32_t call(deviceops::Op op, std::initializer_list<const void *> slots);
};
