# Types of the facefinder package (its docstrings say what each name does).
import os
from typing import Iterable, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy
import numpy.typing

Photograph = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", numpy.typing.NDArray[numpy.uint8]]
Folder = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str
DEFAULT_MAX_PIXELS: int
SHIPPED_MODELS: str

class PhotoError(ValueError): ...
class ModelError(OSError): ...

class Face(Tuple[int, int, int, int]):
    confidence: float
    detector: str
    def __new__(cls, left: int, top: int, width: int, height: int, confidence: float, detector: str) -> "Face": ...
    @property
    def left(self) -> int: ...
    @property
    def top(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...

class Finder:
    def __init__(self, models: Union[Folder, None] = None, small: bool = True, very_small: bool = True) -> None: ...
    @property
    def small(self) -> bool: ...
    @property
    def very_small(self) -> bool: ...
    def find(self, image: Photograph, small: bool = True, very_small: bool = False, min_confidence: float = 0.0,
             max_pixels: Union[int, None] = None) -> List[Face]: ...

def find_faces(image: Photograph, small: bool = True, very_small: bool = False, models: Union[Folder, None] = None,
               min_confidence: float = 0.0, max_pixels: Union[int, None] = None) -> List[Face]: ...
def write_dataset(file: Folder, results: Iterable[Tuple[Folder, Sequence[Sequence[int]]]]) -> None: ...

Box = Sequence[int]
Array = numpy.typing.NDArray[numpy.uint8]

@overload
def hide_faces(image: Array, faces: Iterable[Box], *, style: Literal["blur", "pixelate", "cover"] = "blur",
               shape: Literal["ellipse", "box"] = "ellipse", size: float = ..., strength: float = ...,
               fill: Tuple[int, int, int] = (0, 0, 0), out: None = None, quality: Optional[int] = None,
               keep_metadata: bool = False) -> Array: ...
@overload
def hide_faces(image: Folder, faces: Iterable[Box], *, style: Literal["blur", "pixelate", "cover"] = "blur",
               shape: Literal["ellipse", "box"] = "ellipse", size: float = ..., strength: float = ...,
               fill: Tuple[int, int, int] = (0, 0, 0), out: Folder = ..., quality: Optional[int] = None,
               keep_metadata: bool = False) -> None: ...
@overload
def crop_faces(image: Array, faces: Iterable[Box], *, margin: float = 0.0, square: bool = False, out: None = None,
               quality: Optional[int] = None, keep_metadata: bool = False) -> List[Optional[Array]]: ...
@overload
def crop_faces(image: Folder, faces: Iterable[Box], *, margin: float = 0.0, square: bool = False, out: Folder = ...,
               quality: Optional[int] = None, keep_metadata: bool = False) -> List[Optional[str]]: ...
