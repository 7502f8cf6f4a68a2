#pragma once

#include "kelvora/platform/unknown.hpp"

// The body of every BindFunction: looks name up in a service's table.
class FunctionBinder {
public:
    // out receives the function of the first row whose name equals name
    // (exact, case-sensitive): S_OK. E_POINTER for a null name, E_INVALIDARG
    // for an empty one, E_NOTIMPL when no row matches; out null on failure.
    static HRESULT Bind(long (*&out)(), const char* name, const BIND_FUNCTION* table, unsigned long count);
};

// A row for a C function of any signature; the binder hands it out as
// long (*)() and the plug-in casts it back to the signature it knows.
template <class F>
BIND_FUNCTION bindRow(F* function, const char* name) {
    // Through void (*)(), the generic function pointer, as the table only
    // carries the address.
    return BIND_FUNCTION{reinterpret_cast<long (*)()>(reinterpret_cast<void (*)()>(function)), name};
}
