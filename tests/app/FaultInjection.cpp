// This test program's fault-injecting rename(), write() and getpwuid().
#include "support/FaultInjection.inc"
