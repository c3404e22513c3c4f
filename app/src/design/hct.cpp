#include "design/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orlind::app {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;

constexpr Mat3 kSrgbToXyz{{{0.41233895, 0.35762064, 0.18051042},
                           {0.2126, 0.7152, 0.0722},
                           {0.01932141, 0.11916382, 0.95034478}}};
constexpr Mat3 kXyzToSrgb{{{3.2413774792388685, -1.5376652402851851, -0.49885366846268053},
                           {-0.9691452513005321, 1.8758853451067872, 0.04156585616912061},
                           {0.05562093689691305, -0.20395524564742123, 1.0571799111220335}}};
// CAT16 cone response from XYZ, and back.
constexpr Mat3 kXyzToCam16Rgb{{{0.401288, 0.650173, -0.051461},
                               {-0.250268, 1.204414, 0.045854},
                               {-0.002079, 0.048952, 0.953127}}};
constexpr Mat3 kCam16RgbToXyz{{{1.8620678, -1.0112547, 0.14918678},
                               {0.38752654, 0.62144744, -0.00897398},
                               {-0.01584150, -0.03412294, 1.0499644}}};
constexpr Vec3 kWhitePoint{95.047, 100.0, 108.883};

Vec3 multiply(const Vec3& v, const Mat3& m) {
  return {v[0] * m[0][0] + v[1] * m[0][1] + v[2] * m[0][2],
          v[0] * m[1][0] + v[1] * m[1][1] + v[2] * m[1][2],
          v[0] * m[2][0] + v[1] * m[2][1] + v[2] * m[2][2]};
}

Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Mat3 inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r{};
  r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

double signum(double x) {
  return x < 0 ? -1.0 : (x > 0 ? 1.0 : 0.0);
}

// sRGB transfer: 0..255 to linear 0..100 and back.
double linearized(int component) {
  const double n = component / 255.0;
  return n <= 0.040449936 ? n / 12.92 * 100.0 : std::pow((n + 0.055) / 1.055, 2.4) * 100.0;
}

double trueDelinearized(double linear) {
  const double n = linear / 100.0;
  const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
  return d * 255.0;
}

int delinearized(double linear) {
  return std::clamp(static_cast<int>(std::lround(trueDelinearized(linear))), 0, 255);
}

QRgb argbFromLinrgb(const Vec3& lin) {
  return qRgb(delinearized(lin[0]), delinearized(lin[1]), delinearized(lin[2]));
}

double labF(double t) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

double labInvF(double ft) {
  constexpr double e = 216.0 / 24389.0;
  constexpr double kappa = 24389.0 / 27.0;
  const double ft3 = ft * ft * ft;
  return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

struct ViewingConditions {
  double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
  Vec3 rgbD;
  Mat3 scaledDiscountFromLinrgb;
  Mat3 linrgbFromScaledDiscount;

  static const ViewingConditions& standard() {
    static const ViewingConditions vc = make();
    return vc;
  }

  static ViewingConditions make() {
    ViewingConditions v{};
    const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const Vec3 rgbW = multiply(kWhitePoint, kXyzToCam16Rgb);
    const double f = 0.8 + surround / 10.0;
    v.c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                   : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    v.nc = f;
    for (int i = 0; i < 3; ++i) v.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    v.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    v.flRoot = std::pow(v.fl, 0.25);
    v.n = yFromLstar(backgroundLstar) / kWhitePoint[1];
    v.z = 1.48 + std::sqrt(v.n);
    v.nbb = 0.725 / std::pow(v.n, 0.2);
    v.ncb = v.nbb;
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
      const double factor = std::pow(v.fl * v.rgbD[i] * rgbW[i] / 100.0, 0.42);
      rgbA[i] = 400.0 * factor / (factor + 27.13);
    }
    v.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * v.nbb;

    // Linear RGB to the adapted cone responses with the discount and the
    // luminance factor folded in, so the solver skips two steps per probe.
    Mat3 scale{};
    for (int i = 0; i < 3; ++i) scale[i][i] = v.rgbD[i] * v.fl / 100.0;
    v.scaledDiscountFromLinrgb = product(scale, product(kXyzToCam16Rgb, kSrgbToXyz));
    v.linrgbFromScaledDiscount = inverse(v.scaledDiscountFromLinrgb);
    return v;
  }
};

double chromaticAdaptation(double component) {
  const double af = std::pow(std::abs(component), 0.42);
  return signum(component) * 400.0 * af / (af + 27.13);
}

double inverseChromaticAdaptation(double adapted) {
  const double a = std::abs(adapted);
  const double base = std::max(0.0, 27.13 * a / (400.0 - a));
  return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

double sanitizeDegrees(double d) {
  d = std::fmod(d, 360.0);
  return d < 0 ? d + 360.0 : d;
}

double sanitizeRadians(double angle) {
  return std::fmod(angle + kPi * 8.0, kPi * 2.0);
}

// Hue angle (radians) of a linear RGB colour.
double hueOf(const Vec3& linrgb) {
  const auto& vc = ViewingConditions::standard();
  const Vec3 sd = multiply(linrgb, vc.scaledDiscountFromLinrgb);
  const double rA = chromaticAdaptation(sd[0]);
  const double gA = chromaticAdaptation(sd[1]);
  const double bA = chromaticAdaptation(sd[2]);
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  return std::atan2(b, a);
}

bool inCyclicOrder(double a, double b, double c) {
  return sanitizeRadians(b - a) < sanitizeRadians(c - a);
}

Vec3 lerpPoint(const Vec3& s, double t, const Vec3& e) {
  return {s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t};
}

constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};
constexpr Vec3 kNone{-1, -1, -1};

bool bounded(double x) {
  return 0.0 <= x && x <= 100.0;
}

// The n-th of the twelve edges of the RGB cube cut by the plane of luminance y.
Vec3 nthVertex(double y, int n) {
  const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
  const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
  const double coordB = n % 2 == 0 ? 0.0 : 100.0;
  if (n < 4) {
    const double g = coordA, b = coordB, r = (y - g * kG - b * kB) / kR;
    return bounded(r) ? Vec3{r, g, b} : kNone;
  }
  if (n < 8) {
    const double b = coordA, r = coordB, g = (y - r * kR - b * kB) / kG;
    return bounded(g) ? Vec3{r, g, b} : kNone;
  }
  const double r = coordA, g = coordB, b = (y - r * kR - g * kG) / kB;
  return bounded(b) ? Vec3{r, g, b} : kNone;
}

// The edge of the gamut polygon at luminance y whose ends bracket the hue.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
  Vec3 left = kNone, right = kNone;
  double leftHue = 0, rightHue = 0;
  bool initialized = false, uncut = true;
  for (int n = 0; n < 12; ++n) {
    const Vec3 mid = nthVertex(y, n);
    if (mid[0] < 0) continue;
    const double midHue = hueOf(mid);
    if (!initialized) {
      left = right = mid;
      leftHue = rightHue = midHue;
      initialized = true;
      continue;
    }
    if (uncut || inCyclicOrder(leftHue, midHue, rightHue)) {
      uncut = false;
      if (inCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rightHue = midHue;
      } else {
        left = mid;
        leftHue = midHue;
      }
    }
  }
  return {left, right};
}

// Linear values at which the 8-bit sRGB code of a channel changes.
double criticalPlane(int i) {
  return 100.0 * std::pow(((i + 0.5) / 255.0 + 0.055) / 1.055, 2.4);
}
double criticalPlaneValue(int i) {
  const double n = (i + 0.5) / 255.0;
  return n <= 0.040449936 ? n / 12.92 * 100.0 : criticalPlane(i);
}

Vec3 bisectToLimit(double y, double targetHue) {
  auto [left, right] = bisectToSegment(y, targetHue);
  double leftHue = hueOf(left);
  for (int axis = 0; axis < 3; ++axis) {
    if (left[axis] == right[axis]) continue;
    int lPlane, rPlane;
    if (left[axis] < right[axis]) {
      lPlane = static_cast<int>(std::floor(trueDelinearized(left[axis]) - 0.5));
      rPlane = static_cast<int>(std::ceil(trueDelinearized(right[axis]) - 0.5));
    } else {
      lPlane = static_cast<int>(std::ceil(trueDelinearized(left[axis]) - 0.5));
      rPlane = static_cast<int>(std::floor(trueDelinearized(right[axis]) - 0.5));
    }
    for (int i = 0; i < 8 && std::abs(rPlane - lPlane) > 1; ++i) {
      const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
      const double coordinate = criticalPlaneValue(mPlane);
      const double t = (coordinate - left[axis]) / (right[axis] - left[axis]);
      const Vec3 mid = lerpPoint(left, t, right);
      const double midHue = hueOf(mid);
      if (inCyclicOrder(leftHue, targetHue, midHue)) {
        right = mid;
        rPlane = mPlane;
      } else {
        left = mid;
        leftHue = midHue;
        lPlane = mPlane;
      }
    }
  }
  return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}

// Newton steps on J for an exact hue and chroma; 0 when the colour leaves the gamut.
QRgb findResultByJ(double hueRadians, double chroma, double y) {
  const auto& vc = ViewingConditions::standard();
  double j = std::sqrt(y) * 11.0;
  const double tInnerCoeff = 1.0 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
  const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
  const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
  const double hSin = std::sin(hueRadians), hCos = std::cos(hueRadians);
  for (int iteration = 0; iteration < 5; ++iteration) {
    const double jNormalized = j / 100.0;
    const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
    const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
    const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
    const double p2 = ac / vc.nbb;
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos, b = gamma * hSin;
    const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
    const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
    const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
    const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                      inverseChromaticAdaptation(bA)};
    const Vec3 lin = multiply(scaled, vc.linrgbFromScaledDiscount);
    if (lin[0] < 0 || lin[1] < 0 || lin[2] < 0) return 0;
    const double fnj =
        kYFromLinrgb[0] * lin[0] + kYFromLinrgb[1] * lin[1] + kYFromLinrgb[2] * lin[2];
    if (fnj <= 0) return 0;
    if (iteration == 4 || std::abs(fnj - y) < 0.002) {
      if (lin[0] > 100.01 || lin[1] > 100.01 || lin[2] > 100.01) return 0;
      return argbFromLinrgb(lin);
    }
    j = j - (fnj - y) * j / (2.0 * fnj);
  }
  return 0;
}

QRgb argbFromLstar(double lstar) {
  const int c = delinearized(yFromLstar(lstar));
  return qRgb(c, c, c);
}

}  // namespace

double yFromLstar(double lstar) {
  return 100.0 * labInvF((lstar + 16.0) / 116.0);
}

double lstarFromY(double y) {
  return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(QRgb argb) {
  const double y = kYFromLinrgb[0] * linearized(qRed(argb)) +
                   kYFromLinrgb[1] * linearized(qGreen(argb)) +
                   kYFromLinrgb[2] * linearized(qBlue(argb));
  return lstarFromY(y);
}

Cam16 cam16FromArgb(QRgb argb) {
  const auto& vc = ViewingConditions::standard();
  const Vec3 lin{linearized(qRed(argb)), linearized(qGreen(argb)), linearized(qBlue(argb))};
  const Vec3 xyz = multiply(lin, kSrgbToXyz);
  const Vec3 cone = multiply(xyz, kXyzToCam16Rgb);
  Vec3 adapted{};
  for (int i = 0; i < 3; ++i) {
    const double d = vc.rgbD[i] * cone[i];
    const double af = std::pow(vc.fl * std::abs(d) / 100.0, 0.42);
    adapted[i] = signum(d) * 400.0 * af / (af + 27.13);
  }
  const double rA = adapted[0], gA = adapted[1], bA = adapted[2];
  const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
  const double b = (rA + gA - 2.0 * bA) / 9.0;
  const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
  const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
  const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
  const double ac = p2 * vc.nbb;
  const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
  const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
  const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
  const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
  const double t = p1 * std::hypot(a, b) / (u + 0.305);
  const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
  return Cam16{hue, alpha * std::sqrt(j / 100.0), j};
}

QRgb solveHct(double hueDegrees, double chroma, double lstar) {
  if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
  const double hueRadians = sanitizeDegrees(hueDegrees) / 180.0 * kPi;
  const double y = yFromLstar(lstar);
  if (const QRgb exact = findResultByJ(hueRadians, chroma, y); exact != 0) return exact;
  return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

Hct::Hct(QRgb argb) : _argb(argb | 0xFF000000u) {
  const Cam16 cam = cam16FromArgb(_argb);
  _hue = cam.hue;
  _chroma = cam.chroma;
  _tone = lstarFromArgb(_argb);
}

Hct Hct::fromArgb(QRgb argb) {
  return Hct(argb);
}

Hct Hct::from(double hue, double chroma, double tone) {
  return Hct(solveHct(hue, chroma, tone));
}

}  // namespace orlind::app
