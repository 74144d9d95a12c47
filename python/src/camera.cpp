#include "camera.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversions.h"
#include "quorv/ransacOptionInfo.h"

namespace quorv::python {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Camera made(const CameraResult& result) {
  if (!result.ok()) throw py::value_error(result.message);
  return result.camera;
}

// An image side: a Python or numpy integer from 1 to 2^30.
int imageSide(py::handle h, const char* name) {
  return static_cast<int>(integerInRange(h, name, 1, 1 << 30));
}

Camera cameraOf(py::handle model, py::handle width, py::handle height, py::handle params) {
  if (!py::isinstance<py::str>(model))
    throw py::type_error("model must be a camera model's name (str), got " + typeName(model));
  const py::array a = realArray(params, "params", "(m,)");
  if (a.ndim() != 1) badShape("params", "(m,)", a);
  const Doubles p = asDoubles(a);
  return made(Camera::create(model.cast<std::string>(), imageSide(width, "width"),
                             imageSide(height, "height"), p.data(), static_cast<int>(a.shape(0))));
}

Camera cameraOfDict(const py::dict& d) {
  for (const char* key : {"model", "width", "height", "params"})
    if (!d.contains(key))
      throw py::value_error(std::string("a camera's dict needs the key '") + key +
                            "' (model, width, height, params)");
  return cameraOf(d["model"], d["width"], d["height"], d["params"]);
}

Camera cameraOfLine(py::handle line) {
  const std::string text = line.cast<std::string>();
  return made(Camera::fromColmapLine(text));
}

py::list paramsOf(const Camera& c) {
  py::list params;
  for (int i = 0; i < c.paramCount(); ++i) params.append(c.params()[i]);
  return params;
}

// Rows of an (N, k) array (or one (k,) point) of finite or non-finite reals.
Doubles pointRows(py::handle h, const char* name, py::ssize_t k, bool& single) {
  const py::array a = realArray(h, name, "(N, " + std::to_string(k) + ")");
  single = a.ndim() == 1;
  if (!((a.ndim() == 2 && a.shape(1) == k) || (single && a.shape(0) == k)))
    badShape(name, "(N, " + std::to_string(k) + ") or (" + std::to_string(k) + ",)", a);
  return asDoubles(a);
}

py::array_t<double> rowsOut(std::vector<double>& values, py::ssize_t k, bool single) {
  const py::ssize_t n = static_cast<py::ssize_t>(values.size()) / k;
  py::array_t<double> out = single ? py::array_t<double>({k}) : py::array_t<double>({n, k});
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

}  // namespace

Camera cameraArgument(py::handle h) {
  if (py::isinstance<Camera>(h)) return h.cast<Camera>();
  if (py::isinstance<py::dict>(h)) return cameraOfDict(h.cast<py::dict>());
  if (py::isinstance<py::str>(h)) return cameraOfLine(h);
  throw py::type_error(
      "camera must be a quorv.Camera, a dict {'model', 'width', 'height', 'params'} or a line "
      "of COLMAP's cameras.txt, got " +
      typeName(h));
}

Readout readoutArgument(py::handle h) {
  const char* message = kRansacOptions[static_cast<std::size_t>(OptionIndex::readout)].pyMessage;
  if (!py::isinstance<py::str>(h)) throw py::type_error(message + typeName(h));
  const std::string name = h.cast<std::string>();
  Readout readout;
  if (name.find('\0') != std::string::npos || !readoutFromName(name, readout))
    throw py::value_error(message + ("'" + name + "'"));
  return readout;
}

void defineCamera(py::module_& m) {
  py::class_<Camera>(m, "Camera", R"doc(Camera(model, width, height, params)

A camera of one of COLMAP's models, by name: SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL, RADIAL,
OPENCV, OPENCV_FISHEYE, FULL_OPENCV, FOV, SIMPLE_RADIAL_FISHEYE, RADIAL_FISHEYE,
THIN_PRISM_FISHEYE, RAD_TAN_THIN_PRISM_FISHEYE; width and height in pixels; params in the
model's order (Camera.param_names(model)). Pixels as COLMAP's: the image spans [0, width] x
[0, height], the first pixel's centre is (0.5, 0.5). Also Camera.from_dict(d) for pycolmap's
dict form and Camera.from_colmap_line(line) for a line of cameras.txt. Raises ValueError for an
unknown model, a wrong number of parameters, a non-finite one or a focal length that is not
positive.)doc")
      .def(py::init([](py::handle model, py::handle width, py::handle height, py::handle params) {
             return cameraOf(model, width, height, params);
           }),
           py::arg("model"), py::arg("width"), py::arg("height"), py::arg("params"))
      .def_static(
          "from_dict",
          [](py::handle d) {
            if (!py::isinstance<py::dict>(d))
              throw py::type_error("from_dict takes a dict, got " + typeName(d));
            return cameraOfDict(d.cast<py::dict>());
          },
          py::arg("d"),
          "The camera of pycolmap's dict form {'model', 'width', 'height', 'params'} (other keys "
          "are ignored).")
      .def_static(
          "from_colmap_line",
          [](py::handle line) {
            if (!py::isinstance<py::str>(line))
              throw py::type_error("from_colmap_line takes a str, got " + typeName(line));
            return cameraOfLine(line);
          },
          py::arg("line"),
          "The camera of a line of COLMAP's cameras.txt, 'CAMERA_ID MODEL WIDTH HEIGHT "
          "PARAMS...'.")
      .def_static(
          "param_names",
          [](const std::string& model) {
            CameraModelId id;
            if (!cameraModelFromName(model, id))
              throw py::value_error(Camera::create(model, 1, 1, nullptr, 0).message);
            py::list names;
            const char* const* p = cameraModelParamNames(id);
            for (int i = 0; i < cameraModelParamCount(id); ++i) names.append(p[i]);
            return names;
          },
          py::arg("model"), "The names of a model's parameters, in their order.")
      .def_static(
          "models",
          [] {
            py::list names;
            for (int i = 0; i < cameraModelCount(); ++i)
              names.append(cameraModelName(static_cast<CameraModelId>(i)));
            return names;
          },
          "The names of the camera models.")
      .def_property_readonly("model", &Camera::modelName, "The model's name, as COLMAP's.")
      .def_property_readonly("width", &Camera::width, "The image width in pixels.")
      .def_property_readonly("height", &Camera::height, "The image height in pixels.")
      .def_property_readonly(
          "params",
          [](const Camera& c) {
            py::array_t<double> out(c.paramCount());
            std::copy(c.params(), c.params() + c.paramCount(), out.mutable_data());
            return out;
          },
          "The parameters (m,), in the model's order (Camera.param_names(model)).")
      .def(
          "todict",
          [](const Camera& c) {
            py::dict d;
            d["model"] = c.modelName();
            d["width"] = c.width();
            d["height"] = c.height();
            d["params"] = paramsOf(c);
            return d;
          },
          "pycolmap's dict form: {'model', 'width', 'height', 'params'}.")
      .def("colmap_line", &Camera::colmapLine, py::arg("camera_id") = 1,
           "The line of COLMAP's cameras.txt for this camera.")
      .def(
          "project",
          [](const Camera& c, py::handle points) {
            bool single = false;
            const Doubles p = pointRows(points, "points", 3, single);
            const py::ssize_t n = p.size() / 3;
            std::vector<double> out(2 * n, kNaN);
            {
              py::gil_scoped_release release;
              Eigen::Vector2d pixel;
              for (py::ssize_t i = 0; i < n; ++i)
                if (c.project(Eigen::Vector3d(Eigen::Map<const Eigen::Vector3d>(p.data() + 3 * i)),
                              pixel)) {
                  out[2 * i] = pixel.x();
                  out[2 * i + 1] = pixel.y();
                }
            }
            return rowsOut(out, 2, single);
          },
          py::arg("points"),
          "The pixels (N, 2) of points (N, 3) in camera coordinates; NaN where a point has none "
          "(behind a perspective camera, outside the model's valid domain).")
      .def(
          "unproject",
          [](const Camera& c, py::handle pixels) {
            bool single = false;
            const Doubles p = pointRows(pixels, "pixels", 2, single);
            const py::ssize_t n = p.size() / 2;
            std::vector<double> out(3 * n, kNaN);
            {
              py::gil_scoped_release release;
              Eigen::Vector3d ray;
              for (py::ssize_t i = 0; i < n; ++i)
                if (c.unprojectRay(Eigen::Vector2d(p.data()[2 * i], p.data()[2 * i + 1]), ray))
                  for (int k = 0; k < 3; ++k) out[3 * i + k] = ray[k];
            }
            return rowsOut(out, 3, single);
          },
          py::arg("pixels"),
          "The unit rays (N, 3) of pixels (N, 2); NaN for a pixel outside the image or one "
          "whose unprojection fails.")
      // An operator: against another type it returns NotImplemented, so == is False.
      .def(
          "__eq__",
          [](const Camera& a, const Camera& b) {
            if (a.model() != b.model() || a.width() != b.width() || a.height() != b.height())
              return false;
            for (int i = 0; i < a.paramCount(); ++i)
              if (a.params()[i] != b.params()[i]) return false;
            return a.skew() == b.skew();
          },
          py::is_operator())
      .def(py::pickle(
          [](const Camera& c) {
            return py::make_tuple(c.modelName(), c.width(), c.height(), paramsOf(c));
          },
          [](const py::tuple& state) {
            if (state.size() != 4) throw std::runtime_error("a Camera's state has four fields");
            return cameraOf(state[0], state[1], state[2], state[3]);
          }))
      .def("__repr__", [](const Camera& c) {
        std::string params;
        for (int i = 0; i < c.paramCount(); ++i)
          params += (i ? ", " : "") + std::string(py::repr(py::float_(c.params()[i])));
        return "quorv.Camera('" + std::string(c.modelName()) + "', " + std::to_string(c.width()) +
               ", " + std::to_string(c.height()) + ", [" + params + "])";
      });
}

}  // namespace quorv::python
