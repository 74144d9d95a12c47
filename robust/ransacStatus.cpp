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
  }
  return "unknown status";
}

}  // namespace quorv
