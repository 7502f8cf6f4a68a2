/* A device's dictionary in Java (see java/dictionary_share.hpp): the result
   it reaches Java in shares it, and whatever is taken from it keeps that
   result reachable, so a proxy kept after the device let the dictionary go
   still finds it allocated (it then no longer reaches the device). */

%{
#include "java/dictionary_share.hpp"
%}

/* The accessor's operations that hand out a device's dictionary hold the
   accessor's lock from before the call until the result for Java shares the
   dictionary (the hand-out lives until the export returns). */
%define KV_HANDS_OUT_DEVICE_DICTIONARY(METHOD)
%exception kvc::KelvoraAccessor::METHOD %{
  ::kvjava::DictionaryHandOut handOut;
  try {
    handOut.lock(arg1);
    $action
  } KV_JAVA_BARRIER(jenv, return $null;)
  if (jenv->ExceptionCheck()) {
    return $null;
  }
%}
%typemap(out) kvc::ResultObjectDictionary kvc::KelvoraAccessor::METHOD %{
  try {
    const $1_ltype& handedOut = $1;
    *($&1_ltype*)&$result = ::kvjava::newSharingCopy(handedOut);
  } KV_JAVA_BARRIER(jenv, return $null;)
%}
%enddef
KV_HANDS_OUT_DEVICE_DICTIONARY(assignObjectDictionary)
KV_HANDS_OUT_DEVICE_DICTIONARY(autoAssignObjectDictionary)
KV_HANDS_OUT_DEVICE_DICTIONARY(getAssignedObjectDictionary)

/* A result made from Java of a device's dictionary, or of an entry or
   sub-entry of one, shares that dictionary too: its proxy has no owner link
   to the proxy it was made from. */
%feature("action") kvc::ResultObjectDictionary::ResultObjectDictionary(ObjectDictionary&) %{
  result = ::kvjava::newSharingCopy(kvc::ResultObjectDictionary(*arg1));
%}
%feature("action") kvc::ResultObjectEntry::ResultObjectEntry(ObjectEntry&) %{
  result = ::kvjava::newSharingCopy(kvc::ResultObjectEntry(*arg1));
%}
%feature("action") kvc::ResultObjectSubEntry::ResultObjectSubEntry(ObjectSubEntry&) %{
  result = ::kvjava::newSharingCopy(kvc::ResultObjectSubEntry(*arg1));
%}

/* An entry or sub-entry a dictionary hands out lives inside it: the result
   keeps the dictionary's record reachable (not its proxy, which the
   application may delete), as a lent object's record keeps its holder's. */
%typemap(javaout) kvc::ResultObjectEntry kvc::ObjectDictionary::getObjectEntry,
                  kvc::ResultObjectSubEntry kvc::ObjectDictionary::getObject {
    $javaclassname found = new $javaclassname($jnicall, true);
    found.swigOwner = swigPart();
    return found;
  }
%define KV_KEEPS_ITS_DICTIONARY(TYPE)
%extend TYPE {
%proxycode %{
  /** The record of the dictionary this was found in, kept reachable as long as this. */
  Object swigOwner;
%}
}
%enddef
KV_KEEPS_ITS_DICTIONARY(kvc::ResultObjectEntry)
KV_KEEPS_ITS_DICTIONARY(kvc::ResultObjectSubEntry)
