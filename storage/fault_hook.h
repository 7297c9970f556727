// Fault injection inside a loaded module image, for test builds only.
//
// A module image exports nothing, so a test cannot call FaultLayerInstall in
// it. When the build enables the CMake option KX_FAULT_HOOKS, the kit's start
// (intree) calls FaultHookArm, which reads a plan from the environment of the
// process once and puts a fault layer under the kit for the rest of the
// image's life. Without the option none of this is compiled and the kit never
// reads the environment.
//
//   KX_FAULT_PLAN=KINDS:FAIL_AT:ERRNO:LASTING:SHORT_WRITE
//       the fields of FaultPlan (storage/fault_layer.h) as decimal numbers;
//       FAIL_AT 0 only counts the calls of KINDS.
//   KX_FAULT_KILL=KINDS:N
//       the process kills itself with SIGKILL just before the N-th call of
//       KINDS (FileCallKind bits) reaches the file: a crash at an exact point.
//   KX_FAULT_REPORT=PATH
//       when the image is unloaded, one line "calls C fired F kill-calls K"
//       is appended to PATH: the calls counted by the plan, whether its fault
//       was injected (0 or 1) and the calls counted for the kill.
#pragma once

// Arms the plan of the environment at the first call; later calls do nothing.
void FaultHookArm(void);
