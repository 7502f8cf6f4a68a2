/*
 * Defines the interface identifiers that the registry and QueryInterface compare against:
 * IID_IUnknown from its standard value, and every other one built by makeKelvoraIid from a short
 * tag.
 */
#include "kelvora/platform/kvcomiid.hpp"

using kvcom::makeKelvoraIid;

const _GUID IID_IUnknown = kvcom::IID_IUNKNOWN_VALUE;
const _GUID IID_IFunctionBinder = makeKelvoraIid("fnbifd");
const _GUID IID_IMicrosecondTimers = makeKelvoraIid("ustm");
const _GUID IID_IPosixMicrosecondTimers = makeKelvoraIid("ustmlx");
const _GUID IID_IWindowsMicrosecondTimers = makeKelvoraIid("ustmws");
const _GUID IID_INetworkAdapters = makeKelvoraIid("NICS");
const _GUID IID_IEnumNetworkAdapters = makeKelvoraIid("NICS_T");
const _GUID IID_ISocket = makeKelvoraIid("socket");
const _GUID IID_IEthernetSocket = makeKelvoraIid("ethskt");
