// Centring arithmetic shared by both programs' dialogs.
#include "common/center_math.h"

namespace {

int Place(int nOverStart, int nOverSize, int nSize, int nScreenSize) {
    int n = nOverStart + (nOverSize - nSize) / 2;  // C++ division truncates toward zero
    if (n < 0)
        n = 0;
    else if (n + nSize > nScreenSize)
        n = nScreenSize - nSize;
    return n;
}

}  // namespace

void CenterPosition(const CenterInput& in, int* pX, int* pY) {
    *pX = Place(in.nOverLeft, in.nOverWidth, in.nWidth, in.nScreenWidth);
    *pY = Place(in.nOverTop, in.nOverHeight, in.nHeight, in.nScreenHeight);
}
