/* The Java binding: the glue class com.velquor.kelvora.KelvoraJNI with its
   native methods, and the Java proxy classes, generated at build time from
   the public headers. Each file below covers one area of the binding; the
   order matters where a later area uses the types of an earlier one. */
%module(directors="1") Kelvora

/* The Javadoc of the module class, which no header declares. */
%pragma(java) moduleclassmodifiers=%{/**
 * Where an application starts: {@link #getKelvoraAccessor()} hands out the accessor through which it does
 * everything; the other members are the library's named constants and the option vocabulary
 * ({@link #getBusHwOptionsDefaults()}).
 */
public class%}

%include "runtime.i"
%include "ownership.i"
%include "containers.i"
%include "value_types.i"
%include "constants.i"
%include "options.i"
%include "device_dictionaries.i"
%include "results.i"
%include "callbacks.i"
%include "interfaces.i"
