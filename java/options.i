/* The bus option vocabulary: the bus hardware identifier texts, the PCAN
   channel handles, the classes of value texts, the option groups and bus
   classes with their names and defaults, the process-wide defaults
   (busHwOptionsDefaults, this unit's own copy, lent), and with them the
   state-name classes and the vendor identifier. Every member is read-only:
   constant texts and defaults come back by value, nested groups and option
   records as lent addresses inside their holder. */

%{
#include "kelvora/core/bus_hw_options_default.hpp"
%}

/* An option record is only ever held from Java as a handle on the option
   (its name and default are read through the members beside it), so its
   classes have no members of their own. */
%nodefaultctor kvc::BusHwOption;
%nodefaultdtor kvc::BusHwOption;
/* The template as SWIG needs it before the classes that hold its
   instances; the header's definition then adds nothing and is not
   reported. */
%warnfilter(SWIGWARN_PARSE_REDEFINED) kvc::BusHwOption;
namespace kvc {
template <typename T> struct BusHwOption {};
}
%template(BusHwOptionUint32) kvc::BusHwOption<uint32_t>;
%template(BusHwOptionUnsignedLong) kvc::BusHwOption<unsigned long>;
%template(BusHwOptionString) kvc::BusHwOption<std::string>;

%include "kelvora/core/bus_hw_options_default.hpp"
