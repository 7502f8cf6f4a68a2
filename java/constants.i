/* Enumerations, named constants, the state-name classes, the logging
   converters and the dictionary data-type helper. Every enumerator is read
   through an export of its own (<Enum>_<Name>_get), except those below that
   Java knows by value alone. */

%{
#include "kelvora/core/kvc_error_code.hpp"
#include "kelvora/core/log_types.hpp"
#include "kelvora/core/od_types.hpp"
%}

/* Codes the library uses beyond the general ones. */
%javaconst(1) kvc::KvcErrorCode::TypeMismatch;
%javaconst(1) kvc::KvcErrorCode::InvalidState;
%javaconst(1) kvc::KvcErrorCode::InvalidArgument;
%javaconst(1) kvc::KvcErrorCode::AccessDenied;
%javaconst(1) kvc::KvcErrorCode::ResourceNotFound;
%javaconst(1) kvc::KvcErrorCode::ResourceUnavailable;
%javaconst(1) kvc::KvcErrorCode::OutOfMemory;
%javaconst(1) kvc::KvcErrorCode::Timeout;
%include "kelvora/core/kvc_error_code.hpp"

/* Modules of the protocol families; only the core's is read from the
   library. */
%javaconst(1) kvc::LogModule::KelvoraCanopen;
%javaconst(1) kvc::LogModule::KelvoraModbus;
%javaconst(1) kvc::LogModule::KelvoraEthercat;
%javaconst(1) kvc::LogModule::KelvoraRestfulApi;
%javaconst(1) kvc::LogModule::KelvoraUsbmsc;
/* The logger names are the library's own business. */
%ignore kvlog::KELVORA_CORE;
%ignore kvlog::KELVORA_CANOPEN;
%ignore kvlog::KELVORA_MODBUS;
%ignore kvlog::KELVORA_ETHERCAT;
%ignore kvlog::KELVORA_REST;
%ignore kvlog::KELVORA_USB;
%ignore kvlog::KELVORA_TEST;
%ignore kvlog::KELVORA_UNKNOWN;
%include "kelvora/core/log_types.hpp"

/* Where an entry is saved is read from entries only. */
%javaconst(1) kvc::ObjectSaveable::Application;
%javaconst(1) kvc::ObjectSaveable::Communication;
%javaconst(1) kvc::ObjectSaveable::Drive;
%javaconst(1) kvc::ObjectSaveable::MiscConfig;
%javaconst(1) kvc::ObjectSaveable::ModbusRtu;
%javaconst(1) kvc::ObjectSaveable::No;
%javaconst(1) kvc::ObjectSaveable::Tuning;
%javaconst(1) kvc::ObjectSaveable::Customer;
%javaconst(1) kvc::ObjectSaveable::Ethernet;
%javaconst(1) kvc::ObjectSaveable::Canopen;
%javaconst(1) kvc::ObjectSaveable::Profibus;
%javaconst(1) kvc::ObjectSaveable::Verify1020;
%javaconst(1) kvc::ObjectSaveable::Unknown;
/* The helper is a set of static operations: nothing to construct. The raw
   data-type number is given as a Java int. */
%nodefaultctor kvc::OdTypesHelper;
%nodefaultdtor kvc::OdTypesHelper;
%ignore kvc::OdTypesHelper::uintToObjectEntryDataType;
%rename(uintToObjectEntryDataType) kvc::OdTypesHelper::uintToObjectEntryDataTypeFromInt;
%extend kvc::OdTypesHelper {
  /// The data type of a number (its low 16 bits count): the type itself
  /// where it is one, Simple for the numbers reserved for further simple
  /// types, Unknown for other numbers up to 607, Invalid above.
  /// \param value the data type's number
  static kvc::ObjectEntryDataType uintToObjectEntryDataTypeFromInt(int32_t value) {
    return kvc::OdTypesHelper::uintToObjectEntryDataType(static_cast<unsigned>(value));
  }
}
%include "kelvora/core/od_types.hpp"

/* The vendor identifier and the state-name classes (canOpenNmtState,
   canOpenNmtService, EtherCATStates) are declared with the option vocabulary
   and come with it (options.i). */
