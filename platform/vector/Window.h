#pragma once
// Window functions of the vector-primitive set. Each multiplies an array in
// place by the symmetric window of length N (N - 1 in the denominators); the
// complex forms multiply both parts by the same real factor.
//   Bartlett  2n/(N-1) up to the middle, 2 - 2n/(N-1) after
//   Hamming   0.54 - 0.46 cos(2 pi n/(N-1))
//   Hann      0.5 - 0.5 cos(2 pi n/(N-1))
//   Blackman  (alpha+1)/2 - 0.5 cos(2 pi n/(N-1)) - (alpha/2) cos(4 pi n/(N-1))
//   Kaiser    I0(alpha sqrt(((N-1)/2)^2 - (n-(N-1)/2)^2)) / I0(alpha (N-1)/2)
// A length below 3 (below 1 for Kaiser) is ippStsSizeErr and writes nothing.
#include "platform/VectorLibrary.h"

namespace qv {

QV_PRIMITIVE(ippsWinBartlett_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsWinBartlett_64fc_I, S, IppStatus(Ipp64fc*, int));
QV_PRIMITIVE(ippsWinHamming_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsWinHamming_64fc_I, S, IppStatus(Ipp64fc*, int));
QV_PRIMITIVE(ippsWinHann_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsWinHann_64fc_I, S, IppStatus(Ipp64fc*, int));
QV_PRIMITIVE(ippsWinBlackman_64f_I, S, IppStatus(Ipp64f*, int, Ipp64f));
QV_PRIMITIVE(ippsWinBlackman_64fc_I, S, IppStatus(Ipp64fc*, int, Ipp64f));
QV_PRIMITIVE(ippsWinKaiser_64f_I, S, IppStatus(Ipp64f*, int, Ipp32f));
QV_PRIMITIVE(ippsWinKaiser_64fc_I, S, IppStatus(Ipp64fc*, int, Ipp32f));

// ln I0(x), the modified Bessel function of the first kind and order 0, finite
// for every finite x (I0 itself overflows a double beyond x of about 713).
double LogBesselI0(double x);
// I0(x) itself; infinite beyond x of about 713.
double BesselI0(double x);

}  // namespace qv
