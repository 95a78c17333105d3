// Where a window of a given size lands when centred over another, kept on the screen.
#pragma once

struct CenterInput {
    int nWidth, nHeight;                       // the window to move
    int nOverLeft, nOverTop, nOverWidth, nOverHeight;  // the window to centre it over
    int nScreenWidth, nScreenHeight;
};

// The division truncates toward zero; a negative place is clamped to 0 before the
// right or bottom edge is tested, so such a window is never tested against that edge.
void CenterPosition(const CenterInput& in, int* pX, int* pY);
