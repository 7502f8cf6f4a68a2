/* The results every operation returns, and the three results that refer to
   dictionary objects (declared with the dictionary facades, whose own
   exports belong to the interfaces). */

%{
#include "kelvora/core/object_dictionary.hpp"
#include "kelvora/core/result.hpp"
%}

/* Copies of the same class are made from Java through the (result) form;
   the default copy constructors get no export of their own. */
%ignore kvc::ResultVoid::ResultVoid(const ResultVoid&);
%ignore kvc::ResultInt::ResultInt(const ResultInt&);
%ignore kvc::ResultString::ResultString(const ResultString&);
%ignore kvc::ResultArrayInt::ResultArrayInt(const ResultArrayInt&);
%ignore kvc::ResultArrayByte::ResultArrayByte(const ResultArrayByte&);
%ignore kvc::ResultBusHwIds::ResultBusHwIds(const ResultBusHwIds&);
%ignore kvc::ResultDeviceId::ResultDeviceId(const ResultDeviceId&);
%ignore kvc::ResultDeviceIds::ResultDeviceIds(const ResultDeviceIds&);
%ignore kvc::ResultDeviceHandle::ResultDeviceHandle(const ResultDeviceHandle&);
%ignore kvc::ResultConnectionState::ResultConnectionState(const ResultConnectionState&);
%ignore kvc::ResultObjectEntry::ResultObjectEntry(const ResultObjectEntry&);
%ignore kvc::ResultObjectSubEntry::ResultObjectSubEntry(const ResultObjectSubEntry&);
%ignore kvc::ResultObjectDictionary::ResultObjectDictionary(const ResultObjectDictionary&);
%ignore kvc::ResultLayout;
/* The shared null objects are reached through the results and entries that
   hand them out, not by name. */
%ignore kvc::ResultObjectEntry::invalidObject;
%ignore kvc::ResultObjectSubEntry::invalidObject;
%ignore kvc::ResultObjectDictionary::invalidObject;
%ignore kvc::ObjectEntry::invalidObject;

/* Three results number their constructors in an order of their own (the
   error forms from the longest): the header's constructors give way to the
   ones given here, in this order. */
%define KV_IGNORE_HEADER_CONSTRUCTORS(CLASS)
%ignore kvc::CLASS::CLASS(KvcErrorCode, const std::string&);
%ignore kvc::CLASS::CLASS(KvcErrorCode, unsigned, const std::string&);
%ignore kvc::CLASS::CLASS(const Result&);
%ignore kvc::CLASS::CLASS(const CLASS&);
%enddef
KV_IGNORE_HEADER_CONSTRUCTORS(ResultProfinetDevices)
KV_IGNORE_HEADER_CONSTRUCTORS(ResultSamplerState)
KV_IGNORE_HEADER_CONSTRUCTORS(ResultSampleDataArray)
%ignore kvc::ResultProfinetDevices::ResultProfinetDevices(const std::vector<ProfinetDevice>&);
%ignore kvc::ResultSamplerState::ResultSamplerState(SamplerState);
%ignore kvc::ResultSampleDataArray::ResultSampleDataArray(const std::vector<SampleData>&);
%extend kvc::ResultProfinetDevices {
  ResultProfinetDevices(const std::vector<kvc::ProfinetDevice> &result) { return new kvc::ResultProfinetDevices(result); }
  ResultProfinetDevices(const kvc::Result &other) { return new kvc::ResultProfinetDevices(other); }
  ResultProfinetDevices(kvc::KvcErrorCode code, unsigned int exCode, const std::string &errorText) {
    return new kvc::ResultProfinetDevices(code, exCode, errorText);
  }
  ResultProfinetDevices(kvc::KvcErrorCode code, const std::string &errorText) {
    return new kvc::ResultProfinetDevices(code, errorText);
  }
  ResultProfinetDevices(const std::string &errorText) { return new kvc::ResultProfinetDevices(errorText); }
}
%extend kvc::ResultSamplerState {
  ResultSamplerState(kvc::SamplerState result) { return new kvc::ResultSamplerState(result); }
  ResultSamplerState(kvc::KvcErrorCode code, unsigned int exCode, const std::string &errorText) {
    return new kvc::ResultSamplerState(code, exCode, errorText);
  }
  ResultSamplerState(kvc::KvcErrorCode code, const std::string &errorText) {
    return new kvc::ResultSamplerState(code, errorText);
  }
  ResultSamplerState(const std::string &errorText) { return new kvc::ResultSamplerState(errorText); }
  ResultSamplerState(const kvc::ResultSamplerState &other) { return new kvc::ResultSamplerState(other); }
  ResultSamplerState(const kvc::Result &other) { return new kvc::ResultSamplerState(other); }
}
%extend kvc::ResultSampleDataArray {
  ResultSampleDataArray() { return new kvc::ResultSampleDataArray(); }
  ResultSampleDataArray(const std::vector<kvc::SampleData> &result) { return new kvc::ResultSampleDataArray(result); }
  ResultSampleDataArray(kvc::KvcErrorCode code, unsigned int exCode, const std::string &errorText) {
    return new kvc::ResultSampleDataArray(code, exCode, errorText);
  }
  ResultSampleDataArray(kvc::KvcErrorCode code, const std::string &errorText) {
    return new kvc::ResultSampleDataArray(code, errorText);
  }
  ResultSampleDataArray(const std::string &errorText) { return new kvc::ResultSampleDataArray(errorText); }
  ResultSampleDataArray(const kvc::ResultSampleDataArray &other) { return new kvc::ResultSampleDataArray(other); }
  ResultSampleDataArray(const kvc::Result &other) { return new kvc::ResultSampleDataArray(other); }
}

/* These two lend their vector: the same address on every call, valid while
   the result lives. */
%ignore kvc::ResultProfinetDevices::getResult;
%ignore kvc::ResultSampleDataArray::getResult;
%rename(getResult) kvc::ResultProfinetDevices::lentResult;
%rename(getResult) kvc::ResultSampleDataArray::lentResult;
%extend kvc::ResultProfinetDevices {
  /// The devices found, held by this result (not a copy); empty for an
  /// error.
  std::vector<kvc::ProfinetDevice>& lentResult() { return kvjava::lentPayload(*$self); }
}
%extend kvc::ResultSampleDataArray {
  /// The samples, held by this result (not a copy); empty for an error.
  std::vector<kvc::SampleData>& lentResult() { return kvjava::lentPayload(*$self); }
}

/* The object results take the object by (non-const) reference; a null one
   is reported under the const name like every other reference. */
%define KV_OBJECT_RESULT_NULL_CHECK(TYPE)
%typemap(in) TYPE &result %{
  $1 = *($&1_ltype)&$input;
  if (!$1) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "TYPE const & is null");
    return $null;
  }
%}
%enddef
KV_OBJECT_RESULT_NULL_CHECK(kvc::ObjectEntry)
KV_OBJECT_RESULT_NULL_CHECK(kvc::ObjectSubEntry)
KV_OBJECT_RESULT_NULL_CHECK(kvc::ObjectDictionary)

%include "kelvora/core/result.hpp"
%include "kelvora/core/object_dictionary.hpp"
