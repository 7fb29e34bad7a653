/*
 * Holds the WGSL programs the renderer compiles and hands them out as string views. A transition
 * is compiled as the common header, a line break, then one transition_logic function. The header's
 * vertex stage places the layer with model_union and passes the raw vertex position, not
 * tex_coords, on as local_uv. Its fs_main calls transition_logic and turns the premultiplied
 * linear result into straight-alpha sRGB, while sample_a/sample_b map local_uv into each picture
 * through its inverse matrix. Plain layers, blur and blit are separate programs, and blur and blit
 * share one full-screen vertex stage that is appended to their fragment code.
 */
#include "render/shaders.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace fennlow::render {
namespace {

// Layer bindings shared by transitions and plain layers: group 0 holds the
// projection, group 1 the two pictures, the sampler and the layer's uniform.
constexpr std::string_view kHeader = R"wgsl(// Transition Common Header
struct GlobalUniform {
    proj: mat4x4<f32>,
};
@group(0) @binding(0) var<uniform> global: GlobalUniform;

struct TransitionUniform {
    model_union: mat4x4<f32>,
    inv_matrix_a: mat4x4<f32>,
    inv_matrix_b: mat4x4<f32>,
    progress: f32,
    opacity_a: f32,
    opacity_b: f32,
    _pad0: f32,
};
@group(1) @binding(0) var t_diffuse_a: texture_2d<f32>;
@group(1) @binding(1) var s_sampler: sampler;
@group(1) @binding(2) var t_diffuse_b: texture_2d<f32>;
@group(1) @binding(3) var<uniform> transition: TransitionUniform;

struct VertexInput {
    @location(0) position: vec2<f32>,
    @location(1) tex_coords: vec2<f32>,
};

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) world_pos: vec2<f32>,
    @location(1) local_uv: vec2<f32>,
};

fn srgb_to_linear(c: vec3<f32>) -> vec3<f32> {
    return pow(max(c, vec3<f32>(0.0)), vec3<f32>(2.2));
}

fn linear_to_srgb(c: vec3<f32>) -> vec3<f32> {
    return pow(max(c, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2));
}

@vertex
fn vs_main(model: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    let world = transition.model_union * vec4<f32>(model.position, 0.0, 1.0);
    out.world_pos = world.xy;
    out.clip_position = global.proj * world;
    out.local_uv = model.position;
    return out;
}

fn inside_unit(p: vec2<f32>) -> bool {
    return p.x >= -0.0001 && p.x <= 1.0001 && p.y >= -0.0001 && p.y <= 1.0001;
}

// Linear, premultiplied colour of a picture at the layer's uv, mapped into
// the picture by its inverse matrix; transparent outside the picture.
// Its alpha is multiplied by the picture's opacity.
fn sample_picture(t: texture_2d<f32>, inv: mat4x4<f32>, uv: vec2<f32>, opacity: f32) -> vec4<f32> {
    let p = (inv * vec4<f32>(uv, 0.0, 1.0)).xy;
    let c = textureSampleLevel(t, s_sampler, clamp(p, vec2<f32>(0.0), vec2<f32>(1.0)), 0.0);
    if (!inside_unit(p)) {
        return vec4<f32>(0.0);
    }
    let a = c.a * opacity;
    return vec4<f32>(srgb_to_linear(c.rgb) * a, a);
}

fn sample_a(uv: vec2<f32>) -> vec4<f32> {
    return sample_picture(t_diffuse_a, transition.inv_matrix_a, uv, transition.opacity_a);
}

fn sample_b(uv: vec2<f32>) -> vec4<f32> {
    return sample_picture(t_diffuse_b, transition.inv_matrix_b, uv, transition.opacity_b);
}

// transition_logic returns premultiplied linear colour; the pipelines blend
// straight alpha (SrcAlpha), so the colour is un-premultiplied here.
@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let c = transition_logic(in);
    var rgb = vec3<f32>(0.0);
    if (c.a > 0.0) {
        rgb = min(c.rgb / c.a, vec3<f32>(1.0));
    }
    return vec4<f32>(linear_to_srgb(rgb), c.a);
})wgsl";

// mix runs on premultiplied colours. Progress 0 gives picture A, 1 gives B, and 0.5 averages
// colour and alpha, so where only B covers the uv the result is B at half alpha, not B darkened.
constexpr std::string_view kCrossfade = R"wgsl(fn transition_logic(in: VertexOutput) -> vec4<f32> {
    return mix(sample_a(in.local_uv), sample_b(in.local_uv), transition.progress);
})wgsl";

constexpr std::string_view kBlinds = R"wgsl(fn transition_logic(in: VertexOutput) -> vec4<f32> {
    if (fract(in.local_uv.x * 10.0) < transition.progress) {
        return sample_b(in.local_uv);
    }
    return sample_a(in.local_uv);
})wgsl";

// Cuts the quad into 20×20 cells and gives each cell a value in [0, 1) from its index; a cell
// switches to B once progress exceeds it. At progress 0 no cell switches, because no value is
// below 0. At progress 1 every cell switches, because fract never reaches 1.
constexpr std::string_view kGrid = R"wgsl(fn hash(v: vec2<f32>) -> f32 {
    return fract(sin(dot(v, vec2<f32>(127.1, 311.7))) * 43758.5453123);
}

fn transition_logic(in: VertexOutput) -> vec4<f32> {
    let cell = floor(in.local_uv * 20.0);
    if (hash(cell) < transition.progress) {
        return sample_b(in.local_uv);
    }
    return sample_a(in.local_uv);
})wgsl";

// The first half mixes A towards opaque black, so p = 0.25 is halfway. The second half mixes black
// towards B. At p = 0.5 the whole quad is opaque black, even where neither picture covers it.
constexpr std::string_view kFade = R"wgsl(fn transition_logic(in: VertexOutput) -> vec4<f32> {
    let black = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    let p = transition.progress;
    if (p < 0.5) {
        return mix(sample_a(in.local_uv), black, p * 2.0);
    }
    return mix(black, sample_b(in.local_uv), (p - 0.5) * 2.0);
})wgsl";

// The position in this array is the listing order of builtin_transitions. Each id is the pipeline
// name a scene's transition_id selects, and each source is used as transition_logic without
// preparation.
constexpr BuiltinTransition kBuiltins[] = {
    {"0", "T000-crossfade", "交叉溶解", "经典混合过渡", kCrossfade},
    {"1", "T001-blinds", "百叶窗", "条状推扫", kBlinds},
    {"2", "T002-grid", "渐显网格", "伪随机网格出现", kGrid},
    {"3", "T003-fade", "纯黑转场", "影视过黑场", kFade},
};

// Plain layers use the same group layout as transitions: binding 3 holds
// the model matrix and the opacity.
constexpr std::string_view kComposite = R"wgsl(struct GlobalUniform {
    proj: mat4x4<f32>,
};
@group(0) @binding(0) var<uniform> global: GlobalUniform;

struct LayerUniform {
    model: mat4x4<f32>,
    opacity: f32,
    _pad0: f32,
    _pad1: f32,
    _pad2: f32,
};
@group(1) @binding(0) var t_layer: texture_2d<f32>;
@group(1) @binding(1) var s_layer: sampler;
@group(1) @binding(3) var<uniform> layer: LayerUniform;

struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@location(0) position: vec2<f32>, @location(1) tex_coords: vec2<f32>) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = global.proj * layer.model * vec4<f32>(position, 0.0, 1.0);
    out.uv = tex_coords;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let c = textureSample(t_layer, s_layer, in.uv);
    return vec4<f32>(c.rgb, c.a * layer.opacity);
})wgsl";

// Vertex stage of the full-screen passes (blur, blit): the quad is given in
// clip space.
constexpr std::string_view kFullscreenVertex = R"wgsl(
struct VertexOutput {
    @builtin(position) clip_position: vec4<f32>,
    @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@location(0) position: vec2<f32>, @location(1) tex_coords: vec2<f32>) -> VertexOutput {
    var out: VertexOutput;
    out.clip_position = vec4<f32>(position, 0.0, 1.0);
    out.uv = tex_coords;
    return out;
}
)wgsl";

// Weights are 0.2 for the centre, 0.125 for each of the four edge neighbours and 0.075 for each of
// the four corners, which add up to 1, so a flat area keeps its value. blur.step is the uv
// distance between taps. VertexOutput comes from the full-screen vertex text appended after this
// one, and WGSL allows module-scope declarations in any order.
constexpr std::string_view kBlur = R"wgsl(struct BlurUniform {
    step: vec2<f32>,
    _pad0: f32,
    _pad1: f32,
};
@group(0) @binding(0) var t_source: texture_2d<f32>;
@group(0) @binding(1) var s_source: sampler;
@group(0) @binding(2) var<uniform> blur: BlurUniform;


fn tap(uv: vec2<f32>, dx: f32, dy: f32) -> vec4<f32> {
    return textureSampleLevel(t_source, s_source, uv + vec2<f32>(dx, dy) * blur.step, 0.0);
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    var sum = tap(in.uv, 0.0, 0.0) * 0.200;
    sum += (tap(in.uv, -1.0, 0.0) + tap(in.uv, 1.0, 0.0) + tap(in.uv, 0.0, -1.0) + tap(in.uv, 0.0, 1.0)) * 0.125;
    sum += (tap(in.uv, -1.0, -1.0) + tap(in.uv, 1.0, -1.0) + tap(in.uv, -1.0, 1.0) + tap(in.uv, 1.0, 1.0)) * 0.075;
    return sum;
})wgsl";

// The composited picture is premultiplied; a read-back target shows it as
// straight alpha (2D canvas pixels), a WebGPU canvas keeps it premultiplied.
constexpr std::string_view kBlit = R"wgsl(override unpremultiply: bool = false;
@group(0) @binding(0) var t_source: texture_2d<f32>;
@group(0) @binding(1) var s_source: sampler;


@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let c = textureSampleLevel(t_source, s_source, in.uv, 0.0);
    if (unpremultiply && c.a > 0.0 && c.a < 1.0) {
        return vec4<f32>(c.rgb / c.a, c.a);
    }
    return c;
})wgsl";

}  // namespace

std::string_view common_header() { return kHeader; }

int header_line_count() {
  // The header's own lines plus the break that joins the transition source.
  return static_cast<int>(std::count(kHeader.begin(), kHeader.end(), '\n')) + 1;
}

// Hands back the size through count. The pointer is to a static array, so it stays valid for the
// whole program.
const BuiltinTransition* builtin_transitions(std::size_t& count) {
  count = std::size(kBuiltins);
  return kBuiltins;
}

std::string_view composite_shader() { return kComposite; }
std::string_view blur_shader() {
  // The function-local static is built once, on the first call. The view returned points into it
  // and never dangles.
  static const std::string text = std::string(kBlur) + std::string(kFullscreenVertex);
  return text;
}
std::string_view blit_shader() {
  // Holds the same full-screen vertex stage as the blur, appended after the blit fragment.
  static const std::string text = std::string(kBlit) + std::string(kFullscreenVertex);
  return text;
}

}  // namespace fennlow::render
