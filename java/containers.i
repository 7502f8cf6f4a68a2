/* The containers Java builds arguments with and reads results through:
   eight vectors, two maps with their iterators, and the six-byte MAC
   address. SWIG's own container wrappers give the members; the additions
   below make the capacity calls checked like the others and give the array
   an int size. */

namespace kvc {
class BusHardwareId;
class DeviceId;
class OdIndex;
struct ProfinetDevice;
struct SampleData;
struct SampledValue;
}

/* Capacity and reserve cross as Java int with the same checks as the other
   members: a capacity that does not fit and a negative count are refused. */
%ignore std::vector::capacity;
%ignore std::vector::reserve;
%extend std::vector {
  jint doCapacity() const throw (std::out_of_range) {
    return SWIG_VectorSize(self->capacity());
  }
  void doReserve(jint count) throw (std::out_of_range) {
    if (count < 0)
      throw std::out_of_range("vector reserve size must be positive");
    self->reserve(static_cast<size_t>(count));
  }
  %proxycode %{
  public int capacity() {
    return doCapacity();
  }

  public void reserve(int count) {
    doReserve(count);
  }
  %}
}
%javamethodmodifiers std::vector::doCapacity "private";
%javamethodmodifiers std::vector::doReserve "private";

/* The library's std::vector<int64_t> is the Java IntVector; the vector's own
   copy constructor names it by the element type it has on every build. */
%typemap(in) const std::vector<int64_t> &other %{
  $1 = *($&1_ltype)&$input;
  if (!$1) {
    SWIG_JavaThrowException(jenv, SWIG_JavaNullPointerException, "std::vector< long long > const & is null");
    return $null;
  }
%}

%template(IntVector) std::vector<int64_t>;
%template(ByteVector) std::vector<uint8_t>;
%template(BusHWIdVector) std::vector<kvc::BusHardwareId>;
%template(DeviceIdVector) std::vector<kvc::DeviceId>;
%template(ProfinetDeviceVector) std::vector<kvc::ProfinetDevice>;
%template(OdIndexVector) std::vector<kvc::OdIndex>;
%template(SampleDataVector) std::vector<kvc::SampleData>;
%template(SampledValueVector) std::vector<kvc::SampledValue>;

%template(StringIntMap) std::map<std::string, int>;
%template(StringStringMap) std::map<std::string, std::string>;

/* The array's size is always 6, as a Java int. */
%ignore std::array<uint8_t, 6>::size;
%rename(size) std::array<uint8_t, 6>::sizeAsInt;
%extend std::array<uint8_t, 6> {
  jint sizeAsInt() const {
    return static_cast<jint>(self->size());
  }
}
%typemap(javaclassmodifiers) std::array<uint8_t, 6> %{/**
 * A MAC address: six bytes in wire order.
 */
public class%}
%template(MacAddress) std::array<uint8_t, 6>;
