#include <cstring>

#include "quorv/ransac.h"

namespace quorv {

const char* statusName(RansacStatus status) {
  switch (status) {
    case RansacStatus::success:
      return "success";
    case RansacStatus::tooFewPoints:
      return "tooFewPoints";
    case RansacStatus::nonFiniteInput:
      return "nonFiniteInput";
    case RansacStatus::zeroVertical:
      return "zeroVertical";
    case RansacStatus::invalidOptions:
      return "invalidOptions";
    case RansacStatus::uncalibratedImagePoints:
      return "uncalibratedImagePoints";
    case RansacStatus::thresholdTooLarge:
      return "thresholdTooLarge";
    case RansacStatus::noModel:
      return "noModel";
    case RansacStatus::notSignificant:
      return "notSignificant";
    case RansacStatus::invalidCameraMatrix:
      return "invalidCameraMatrix";
    case RansacStatus::invalidDistortion:
      return "invalidDistortion";
    case RansacStatus::distortionTooStrong:
      return "distortionTooStrong";
    case RansacStatus::invalidLineTime:
      return "invalidLineTime";
    case RansacStatus::invalidReferenceLine:
      return "invalidReferenceLine";
    case RansacStatus::invalidWorldVertical:
      return "invalidWorldVertical";
    case RansacStatus::verticalInconsistent:
      return "verticalInconsistent";
    case RansacStatus::invalidScanTimes:
      return "invalidScanTimes";
    case RansacStatus::invalidCamera:
      return "invalidCamera";
    case RansacStatus::invalidReadout:
      return "invalidReadout";
    case RansacStatus::pixelsOutsideImage:
      return "pixelsOutsideImage";
    case RansacStatus::pixelsWithoutRay:
      return "pixelsWithoutRay";
  }
  return "unknown";
}

const char* statusMessage(RansacStatus status) {
  switch (status) {
    case RansacStatus::success:
      return "success";
    case RansacStatus::tooFewPoints:
      return "fewer than five correspondences with finite X and u";
    case RansacStatus::nonFiniteInput:
      return "g holds a NaN or an infinity";
    case RansacStatus::zeroVertical:
      return "g is zero and gives no vertical direction";
    case RansacStatus::invalidOptions:
      return "invalid options";
    case RansacStatus::thresholdTooLarge:
      return "the threshold makes nearly every image point an inlier: thresholds are in "
             "calibrated units, pixels divided by the focal length";
    case RansacStatus::uncalibratedImagePoints:
      return "half of the image points lie more than 10 units from the optical axis: image "
             "points are calibrated coordinates, pixels multiplied by the inverse of the camera "
             "matrix";
    case RansacStatus::noModel:
      return "no model with enough inliers";
    case RansacStatus::notSignificant:
      return "the best model's inliers could have arisen by chance";
    case RansacStatus::invalidCameraMatrix:
      return "K must be finite and invertible: fx, fy, cx, cy or the 3x3 matrix "
             "[fx s cx; 0 fy cy; 0 0 1]";
    case RansacStatus::invalidDistortion:
      return "distortion must be at most five finite coefficients k1 k2 p1 p2 k3, and needs K";
    case RansacStatus::distortionTooStrong:
      return "distortion is too strong to invert over the image points: half of them lie beyond "
             "where it folds the image";
    case RansacStatus::invalidLineTime:
      return "lineTime must be a finite number of seconds per pixel row, at least 0 (0: a still "
             "camera), and needs K or a camera";
    case RansacStatus::invalidReferenceLine:
      return "referenceLine must be a finite pixel row (column), and needs K or a camera";
    case RansacStatus::invalidWorldVertical:
      return "worldVertical must be three finite numbers, not all zero";
    case RansacStatus::verticalInconsistent:
      return "the images contradict the vertical g: the vertical they give departs from g by far "
             "more than verticalSigma allows, or a vertical far from g explains them far better. "
             "Check the sign of g (it points up, as an accelerometer at rest reads), worldVertical "
             "(the world axis that g stands for: (0, 0, 1) on a z-up map) and the rotation from "
             "the IMU into the camera";
    case RansacStatus::invalidScanTimes:
      return "scanTimes must hold one time per correspondence, in seconds, and cannot be "
             "combined with lineTime or referenceLine";
    case RansacStatus::invalidCamera:
      return "camera must be a camera of a model (made from the model's name, the image size and "
             "its parameters), and cannot be combined with K or distortion";
    case RansacStatus::invalidReadout:
      return "readout must be top-to-bottom, bottom-to-top, left-to-right or right-to-left, and "
             "needs K or a camera";
    case RansacStatus::pixelsOutsideImage:
      return "camera sees half of the image points outside its image, [0, width] x [0, height]: "
             "pixels of another image size, or calibrated points given with a camera";
    case RansacStatus::pixelsWithoutRay:
      return "camera has no ray for half of the image points: they lie beyond where its "
             "distortion folds the image, or 90 degrees or more off the axis (a calibration "
             "that does not reach them, or parameters of another camera)";
  }
  return "unknown status";
}

const char* statusOption(RansacStatus status) {
  switch (status) {
    case RansacStatus::invalidCameraMatrix:
      return "K";
    case RansacStatus::invalidDistortion:
    case RansacStatus::distortionTooStrong:
      return "distortion";
    case RansacStatus::invalidLineTime:
      return "lineTime";
    case RansacStatus::invalidReferenceLine:
      return "referenceLine";
    case RansacStatus::invalidWorldVertical:
      return "worldVertical";
    case RansacStatus::invalidScanTimes:
      return "scanTimes";
    case RansacStatus::invalidCamera:
    case RansacStatus::pixelsOutsideImage:
    case RansacStatus::pixelsWithoutRay:
      return "camera";
    case RansacStatus::invalidReadout:
      return "readout";
    default:
      return nullptr;
  }
}

const char* motionModelName(MotionModel model) {
  switch (model) {
    case MotionModel::exact:
      return "exact";
    case MotionModel::none:
      return "none";
    case MotionModel::linear:
      break;
  }
  return "linear";
}

bool motionModelFromName(const char* name, MotionModel& model) {
  for (const MotionModel m : {MotionModel::exact, MotionModel::linear, MotionModel::none})
    if (std::strcmp(name, motionModelName(m)) == 0) {
      model = m;
      return true;
    }
  return false;
}

}  // namespace quorv
