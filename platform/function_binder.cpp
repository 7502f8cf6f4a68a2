/*
 * Looks a function up by its exact name in a service's table, checking the name first and then
 * scanning the rows in order.
 */
#include "platform/function_binder.hpp"

#include <cstring>

HRESULT FunctionBinder::Bind(long (*&out)(), const char* name, const BIND_FUNCTION* table, unsigned long count) {
    out = nullptr;
    if (name == nullptr) {
        return E_POINTER;
    }
    if (name[0] == '\0') {
        return E_INVALIDARG;
    }
    for (unsigned long i = 0; i < count; ++i) {
        // Rows with a null name are skipped, not compared.
        if (table[i].name != nullptr && std::strcmp(table[i].name, name) == 0) {
            out = table[i].function;
            return S_OK;
        }
    }
    return E_NOTIMPL;
}
