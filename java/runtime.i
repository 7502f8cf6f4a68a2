/* What every export shares: how texts, unsigned 64-bit numbers and objects
   cross, the null checks and their texts, the exception barrier, and how the
   glue class loads the library. The helpers themselves are ordinary C++ in
   jni_support.cpp and swig_director.cpp. */

/* The fixed-width integers, as SWIG's stdint.i declares them for Java but
   for int64_t: it is long on Linux and long long elsewhere, so it stays a
   name of its own that crosses as a Java long (a std::vector<int64_t> is not
   a std::vector<long long> here). */
typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;
%apply long long { int64_t };
%apply const long long & { const int64_t & };

%include <std_string.i>
%include <std_vector.i>
/* SWIG's map wrapper gives the maps' native members; its Java members, whose
   entrySet() is a copy, give way to those of containers.i, which are views
   of the map. They are SWIG's %proxycode block, set aside here as a typemap
   that nothing uses. */
#undef %proxycode
#define %proxycode %typemap(javacode) KvSwigMapJavaMembers
%include <std_map.i>
#undef %proxycode
#define %proxycode %insert("proxycode")
%include <std_array.i>

/* The headers' export macro and layout checks mean nothing to SWIG. */
%ignore KV_CHECK_LAYOUT;
#define KV_API
#define KV_EXPORT
#define KV_CHECK_LAYOUT 0
/* Java assigns by copying through constructors and setters. */
%ignore *::operator=;

%{
#include "java/jni_support.hpp"
#include "java/lent_members.hpp"
%}

/* One implementation of the exception table serves the generated code and
   the hand-written runtime; SWIG's own copy above stays unused. */
%insert(runtime) %{
#include "java/jni_support.hpp"
#define SWIG_JavaThrowException(env, code, message) ::kvjava::throwJavaException(env, code, message)
%}

/* The exception barrier: nothing thrown inside an export reaches the
   virtual machine, data-member accessors included (a setter copies a text
   or a vector). A Java exception left pending by a callback the call made
   (no override, no live object, a null result) is what Java sees of the
   call: the result it would never receive is not made, and what the call
   returned is freed here. */
%allowexception;
%exception %{
  try {
    $action
  } KV_JAVA_BARRIER(jenv, return $null;)
  if (jenv->ExceptionCheck()) {
    return $null;
  }
%}

/* A class returned by value becomes a new copy owned by Java; the copy is
   made inside the barrier too. */
%typemap(out) SWIGTYPE %{
  try {
    *($&1_ltype*)&$result = new $1_ltype(SWIG_STD_MOVE($1));
  } KV_JAVA_BARRIER(jenv, return $null;)
%}

/* The receiver of a member. A Java object used after its native object was
   freed has address 0: refused before anything is called, except by the
   exports that handle 0 themselves (data-member setters and deletes). */
%typemap(in) SWIGTYPE *self %{
  $1 = *($&1_ltype)&$input;
  if (!$1 && !::kvjava::toleratesNullReceiver("$symname")) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "Attempt to use a deleted $*1_type");
    return $null;
  }
%}

/* A data-member setter of a class, array or vector type refuses a value
   address of 0 and leaves the member as it was. Other pointers (callback
   objects) pass 0 on as a null pointer. */
%typemap(in) SWIGTYPE * %{
  $1 = *($&1_ltype)&$input;
  if (!$1 && ::kvjava::isMemberSetter("$symname")) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "$*1_type const & is null");
    return $null;
  }
%}

/* The two classes passed by value always name their const form. The copy
   may be a heap copy (SwigValueWrapper), made inside the barrier. */
%define KV_BY_VALUE_NULL_CHECK(TYPE)
%typemap(in) TYPE ($&1_type argp) %{
  argp = *($&1_ltype*)&$input;
  if (!argp) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "Attempt to dereference null TYPE const");
    return $null;
  }
  try {
    $1 = *argp;
  } KV_JAVA_BARRIER(jenv, return $null;)
%}
%enddef
KV_BY_VALUE_NULL_CHECK(kvc::DeviceHandle)
KV_BY_VALUE_NULL_CHECK(kvc::OdIndex)

/* Texts cross as real UTF-8 <-> UTF-16: characters outside the Basic
   Multilingual Plane and NUL survive both ways, and bytes that are not UTF-8
   (device names, XML texts) become U+FFFD. */
%typemap(in) std::string %{
  if (!$input) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "null string");
    return $null;
  }
  if (!::kvjava::copyJavaString(jenv, $input, $1)) return $null;
%}
%typemap(in) const std::string & ($*1_ltype temp) %{
  if (!$input) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "null string");
    return $null;
  }
  if (!::kvjava::copyJavaString(jenv, $input, temp)) return $null;
  $1 = &temp;
%}
/* A path or folder the library opens or searches keeps an unpaired surrogate
   with a NUL after it, which the library refuses in a path: handed on as
   U+FFFD, or as the surrogate's bytes alone (a legacy name from C++), it
   would open another file. Names the library only records
   (addObjectDictionary's) convert as every text does. */
%typemap(in) const std::string & PATH ($*1_ltype temp) %{
  if (!$input) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "null string");
    return $null;
  }
  if (!::kvjava::copyJavaString(jenv, $input, temp, ::kvjava::LoneSurrogate::KeptWithNul)) return $null;
  $1 = &temp;
%}
%apply const std::string & PATH {
  const std::string & odXmlFilePath,
  const std::string & dictionariesLocationPath,
  const std::string & firmwarePath,
  const std::string & bootloaderPath,
  const std::string & ovrixPath
};
%typemap(out) std::string %{ $result = ::kvjava::newJavaString(jenv, $1); %}
%typemap(out) const std::string & %{ $result = ::kvjava::newJavaString(jenv, *$1); %}
/* The constant C texts (the bus hardware identifier texts) cross the same
   way. */
%typemap(out) char *, const char *, char[], const char[], char[ANY], const char[ANY] %{ if ($1) $result = ::kvjava::newJavaString(jenv, std::string($1)); %}
/* Only the logging callback (which returns nothing) takes texts; an upcall
   whose text cannot be made is not made. */
%typemap(directorin, descriptor="Ljava/lang/String;") std::string, const std::string & %{
  $input = ::kvjava::newJavaString(jenv, $1);
  if (!$input) return;
  Swig::LocalRefGuard $1_refguard(jenv, $input);
%}

/* An object lent by another (a member, a vector's element, the payload a
   result holds) lives inside that other object: its proxy is a view of a
   part of the other one, recorded under the other's record (ownership.i),
   which keeps the other one's memory while the view is reachable, as in
   dcp.scanProfinetDevices(bus).getResult().get(0), and through which a
   change or the end of the other one reaches it. A part of an object lent
   read-only is read-only as well. The library's own process-wide objects,
   handed out by the functions named at the end of this file, have no
   holder. */
%typemap(javacode) SWIGTYPE %{
  /** Lent read-only, as a callback's const argument or a part of one (callbacks.i): changes through it are refused. */
  boolean swigReadOnly;
%}
%typemap(javaout) SWIGTYPE *, SWIGTYPE &, SWIGTYPE [] {
    long cPtr = $jnicall;
    if (cPtr == 0) {
      return null;
    }
    return ($javaclassname) swigPart().lend(cPtr, $javaclassname.swigViewType, $imclassname.Part.MEMBER);
  }
/* The dictionary objects a result names live in their dictionary, not in
   the result: deleting the result leaves them as they are. A result may
   hold a share of a device's dictionary, the only thing keeping it once the
   device let it go: deleting such a result leaves its share to the objects
   taken from it, until the collector finds them unreachable. */
%typemap(javaout) kvc::ObjectEntry &, kvc::ObjectSubEntry &, kvc::ObjectDictionary & {
    long cPtr = $jnicall;
    if (cPtr == 0) {
      return null;
    }
    return ($javaclassname) swigPart().lend(cPtr, $javaclassname.swigViewType, $imclassname.Part.KEPT);
  }

/* Unsigned 64-bit numbers cross as java.math.BigInteger. */
%typemap(in) unsigned long long %{
  {
    uint64_t value;
    if (!::kvjava::bigIntegerToUint64(jenv, $input, value)) return $null;
    $1 = ($1_ltype)value;
  }
%}
%typemap(in) const unsigned long long & ($*1_ltype temp) %{
  {
    uint64_t value;
    if (!::kvjava::bigIntegerToUint64(jenv, $input, value)) return $null;
    temp = ($*1_ltype)value;
    $1 = &temp;
  }
%}
%typemap(out) unsigned long long %{ $result = ::kvjava::newBigInteger(jenv, (uint64_t)$1); %}
%typemap(out) const unsigned long long & %{ $result = ::kvjava::newBigInteger(jenv, (uint64_t)*$1); %}
%typemap(directorin, descriptor="Ljava/math/BigInteger;") unsigned long long %{
  $input = ::kvjava::newBigInteger(jenv, (uint64_t)$1);
  if (!$input) return;
  Swig::LocalRefGuard $1_refguard(jenv, $input);
%}

/* Enumerations are Java classes of named values. Values the library does not
   name (error codes of plug-ins, states their samplers define) come back as
   unnamed instances instead of failing. */
%typemap(javabody) enum SWIGTYPE %{
  /** @return the number the library and the plug-ins use for this value */
  public final int swigValue() {
    return swigValue;
  }

  public String toString() {
    return swigName;
  }

  public boolean equals(Object other) {
    return other instanceof $javaclassname && ((($javaclassname) other).swigValue == swigValue);
  }

  public int hashCode() {
    return swigValue;
  }

  /**
   * The value of a number.
   *
   * @param swigValue the number
   * @return the named value, or an unnamed one for a number the library does not name
   */
  public static $javaclassname swigToEnum(int swigValue) {
    for ($javaclassname value : swigValues)
      if (value.swigValue == swigValue)
        return value;
    return new $javaclassname(swigValue);
  }

  private $javaclassname(int swigValue) {
    this.swigName = "$javaclassname(" + swigValue + ")";
    this.swigValue = swigValue;
  }

  private $javaclassname(String swigName) {
    this.swigName = swigName;
    this.swigValue = swigNext++;
  }

  private $javaclassname(String swigName, int swigValue) {
    this.swigName = swigName;
    this.swigValue = swigValue;
    swigNext = swigValue + 1;
  }

  private $javaclassname(String swigName, $javaclassname swigEnum) {
    this.swigName = swigName;
    this.swigValue = swigEnum.swigValue;
    swigNext = this.swigValue + 1;
  }

  private static $javaclassname[] swigValues = { $enumvalues };
  private static int swigNext = 0;
  private final int swigValue;
  private final String swigName;
%}

/* The glue class loads the library before anything else it does (its
   swig_module_init follows). The system property names a library file to
   load instead of searching java.library.path: tests load a copy with the
   plug-ins they need beside it. */
%pragma(java) jniclasscode=%{
  static {
    String library = System.getProperty("com.velquor.kelvora.library");
    if (library != null) {
      System.load(library);
    } else {
      System.loadLibrary("kelvora_java");
    }
  }
%}

/* The process-wide objects (see the lent objects above): nothing holds
   them. */
%define KV_PROCESS_WIDE(TYPE, NAME)
%typemap(javaout) TYPE *NAME, const TYPE *NAME, TYPE NAME, const TYPE NAME {
    long cPtr = $jnicall;
    return (cPtr == 0) ? null : new $javaclassname(cPtr, false);
  }
%enddef
KV_PROCESS_WIDE(kvc::KelvoraAccessor, getKelvoraAccessor)
KV_PROCESS_WIDE(kvc::KelvoraAccessorEx, getKelvoraAccessorEx)
KV_PROCESS_WIDE(kvc::BusHwOptionsDefault, busHwOptionsDefaults)
KV_PROCESS_WIDE(kvc::CanOpenNmtState, canOpenNmtState)
KV_PROCESS_WIDE(kvc::CanOpenNmtService, canOpenNmtService)
KV_PROCESS_WIDE(kvc::EtherCATState, EtherCATStates)

