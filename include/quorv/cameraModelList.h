// The camera models, in COLMAP's order: QUORV_CAMERA_MODELS(X) calls X(Struct, enumerator) for
// each. A new model is a header in camera/models/ (see model.h), a line here and its include in
// camera/cameraModels.cpp.
#pragma once

#define QUORV_CAMERA_MODELS(X)                \
  X(SimplePinhole, simplePinhole)             \
  X(Pinhole, pinhole)                         \
  X(SimpleRadial, simpleRadial)               \
  X(Radial, radial)                           \
  X(OpenCv, openCv)                           \
  X(OpenCvFisheye, openCvFisheye)             \
  X(FullOpenCv, fullOpenCv)                   \
  X(Fov, fov)                                 \
  X(SimpleRadialFisheye, simpleRadialFisheye) \
  X(RadialFisheye, radialFisheye)             \
  X(ThinPrismFisheye, thinPrismFisheye)       \
  X(RadTanThinPrismFisheye, radTanThinPrismFisheye)
