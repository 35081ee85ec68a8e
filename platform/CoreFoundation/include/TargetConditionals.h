/*
** TargetConditionals.h: what the code is being built for. This system stands in for a
** desktop Mac on a 32-bit Intel processor.
*/
#ifndef TARGETCONDITIONALS_H
#define TARGETCONDITIONALS_H

#define TARGET_OS_MAC            1
#define TARGET_OS_OSX            1
#define TARGET_OS_IPHONE         0
#define TARGET_OS_WIN32          0
#define TARGET_CPU_X86           1
#define TARGET_CPU_X86_64        0
#define TARGET_CPU_PPC           0
#define TARGET_RT_LITTLE_ENDIAN  1
#define TARGET_RT_BIG_ENDIAN     0
#define TARGET_RT_64_BIT         0
#define TARGET_RT_MAC_MACHO      1

#endif /* TARGETCONDITIONALS_H */
