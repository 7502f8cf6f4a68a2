/* The binding's own director runtime, used in place of SWIG's: see
   swig_director.hpp for what it does differently and why. SWIG inserts this
   file by name into the generated code when directors are on. */
#include "java/swig_director.hpp"
