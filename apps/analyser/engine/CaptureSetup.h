#pragma once
// The capture set-up of an analyser instance: the input port's direction and standard from the
// detected signal, the input row of the input matrix on one physical port or the four links of a
// quad-link input, the output row, and the raw input channel of a port without a Matrix.

class MxAvRecorderDemo;

// 0 on success; throws MxDemoExc on a Matrix or IO failure.
int ConfigureInputRow(MxAvRecorderDemo& instance, int context);
int ConfigureInputPort(MxAvRecorderDemo& instance, int context);
// 0 on success, else 1 (the output side stays not ready).
int ConfigureOutputRow(MxAvRecorderDemo& instance, int context);
// True when the output port's direction and standard are set.
bool ConfigureOutputPort(MxAvRecorderDemo& instance, int entry);
// False on success, true on failure (logged).
bool InitInputCardNoMatrix(MxAvRecorderDemo& instance, int context);

// 1, 2 or 3: how far a picture of the standard may be scaled down for a pane of w x h pixels.
int ChooseScaleDivider(int vidStd, int linkStd, int w, int h, bool useLink);

// The 2160-line standard that the per-link standard of a quad-link input stands for; the code
// itself when it is none.
int QuadLinkTo2160Std(int vidStd);
