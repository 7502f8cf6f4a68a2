/* Machine-dependent part of the JNI header for the Windows x64 build: the
   JDK on this machine ships only the Linux one. The JNI specification fixes
   the sizes (jint 32 bits, jlong 64 bits, jbyte signed 8 bits); how JNI
   functions are exported and called is the Windows convention. */
#ifndef KELVORA_JNI_MD_H
#define KELVORA_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
