/*
 * Holds the GLSL stage bodies that the renderer's programs are built from, as raw strings. The two
 * mesh vertex stages write the same five outputs, so either can be linked with the lit, unlit or
 * additive fragment stage. The sky, vignette and distortion stages instead take vNdc and vUv from
 * the fullscreen triangle, which builds its corners from gl_VertexID and reads no attributes.
 * Stages meet by name and type, so a changed output or input has to change in each stage that
 * shares it, and a changed uniform also in the code that sets it.
 */
#pragma once
#ifndef AMBLE_BUILDING_PLATFORM_RENDER
#error "platform/render/gl_shaders.h is internal to platform_render: include its public headers"
#endif
// GLSL sources, written once for GLSL 3.30 and GLSL ES 3.00: the version line
// and precision are put in front when the program is built.
namespace engine::detail::shaders {

// Normals go through their own matrix because uModel would tilt them off the surface under uneven
// scale, so uNormalMatrix has to be set in step with uModel. With uTexST (2, 2, 0.5, 0), aUv
// (0.25, 0.5) becomes vUv (1, 1), while vRawUv stays (0.25, 0.5) for the beam fade, which must not
// move with the tiling. The white vTint leaves uColor unchanged in the fragment stages.
inline constexpr const char* kMeshVertex = R"(
in vec3 aPos;
in vec3 aNormal;
in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMatrix;
uniform vec4 uTexST;  // xy scale, zw offset
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
out vec2 vRawUv;
out vec4 vTint;
void main() {
  vec4 w = uModel * vec4(aPos, 1.0);
  vWorldPos = w.xyz;
  vNormal = uNormalMatrix * aNormal;
  vUv = aUv * uTexST.xy + uTexST.zw;
  vRawUv = aUv;
  vTint = vec4(1.0);
  gl_Position = uViewProj * w;
}
)";

// The mesh vertex stage for instanced draws: each instance brings its whole
// placement and its colour as per-instance attributes.
inline constexpr const char* kInstancedMeshVertex = R"(
in vec3 aPos;
in vec3 aNormal;
in vec2 aUv;
in mat4 aInstance;
in vec4 aTint;
uniform mat4 uViewProj;
uniform vec4 uTexST;  // xy scale, zw offset
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vRawUv;
out vec2 vUv;
out vec4 vTint;
void main() {
  vec4 w = aInstance * vec4(aPos, 1.0);
  vWorldPos = w.xyz;
  // The inverse transpose up to a factor, which the fragment stage's
  // normalize takes out: the cofactors, turned by the sign of the determinant.
  mat3 m = mat3(aInstance);
  mat3 cofactors = mat3(cross(m[1], m[2]), cross(m[2], m[0]), cross(m[0], m[1]));
  vNormal = cofactors * aNormal * sign(dot(m[0], cofactors[0]));
  vUv = aUv * uTexST.xy + uTexST.zw;
  vRawUv = aUv;
  vTint = aTint;
  gl_Position = uViewProj * w;
}
)";

// The arrays and the loop bound of 8 must stay equal to kMaxLightsPerDraw. Point and spot light
// falls smoothly to zero at the range: at distance 5 with range 10, x is 0.5, f is 0.75 and atten
// is 0.5625. The 1e-4 floors prevent division by zero when a light sits on the surface or has no
// range. uLightDir.xyz must arrive with unit length, since it is used without normalizing. The
// spot cone compares cosines, so the outer one in x must be smaller than the inner one in y.
inline constexpr const char* kLitFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec2 vRawUv;
in vec4 vTint;
uniform sampler2D uMainTex;
uniform vec4 uColor;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec4 uLightPos[8];
uniform vec4 uLightDir[8];
uniform vec4 uLightColor[8];
uniform vec4 uLightSpot[8];
out vec4 fragColor;
void main() {
  vec4 albedo = texture(uMainTex, vUv) * uColor * vTint;
  vec3 n = normalize(vNormal);
  vec3 light = uAmbient;
  for (int i = 0; i < 8; ++i) {
    if (i >= uLightCount) break;
    vec3 l;
    float atten = 1.0;
    if (uLightPos[i].w < 0.5) {
      l = -uLightDir[i].xyz;
    } else {
      vec3 d = uLightPos[i].xyz - vWorldPos;
      float dist = length(d);
      l = d / max(dist, 1e-4);
      float x = dist / max(uLightDir[i].w, 1e-4);
      float f = clamp(1.0 - x * x, 0.0, 1.0);
      atten = f * f;
      if (uLightPos[i].w > 1.5) atten *= smoothstep(uLightSpot[i].x, uLightSpot[i].y, dot(-l, uLightDir[i].xyz));
    }
    light += uLightColor[i].rgb * atten * max(dot(n, l), 0.0);
  }
  fragColor = vec4(albedo.rgb * light, albedo.a);
}
)";

// Takes the full set of mesh outputs, though it reads only vUv and vTint, so it pairs with both
// mesh vertex stages. Alpha is multiplied along with colour.
inline constexpr const char* kUnlitFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec2 vRawUv;
in vec4 vTint;
uniform sampler2D uMainTex;
uniform vec4 uColor;
out vec4 fragColor;
void main() { fragColor = texture(uMainTex, vUv) * uColor * vTint; }
)";

// Additive glow. With uBeam 1 it fades along the cone (uv.y 0 at the apex) and
// towards the silhouette, so the shaft has no hard edges.
inline constexpr const char* kAdditiveFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
in vec2 vRawUv;
in vec4 vTint;
uniform sampler2D uMainTex;
uniform vec4 uColor;
uniform float uIntensity;
uniform float uBeam;
uniform vec3 uEye;
out vec4 fragColor;
void main() {
  vec4 c = texture(uMainTex, vUv) * uColor * vTint;
  float along = 1.0 - clamp(vRawUv.y, 0.0, 1.0);
  float facing = abs(dot(normalize(vNormal), normalize(uEye - vWorldPos)));
  float fade = mix(1.0, along * along * facing, uBeam);
  fragColor = vec4(c.rgb * c.a * uIntensity * fade, 1.0);
}
)";

// One triangle that covers the viewport; vNdc for the passes that need it.
inline constexpr const char* kFullscreenVertex = R"(
out vec2 vNdc;
out vec2 vUv;
uniform float uDepth;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  vUv = p * 0.5 + 0.5;
  gl_Position = vec4(p, uDepth, 1.0);
}
)";

// Unprojects a far plane point into a view direction; with translation left in the matrix, the sky
// would shift as the eye moves. Both gradient branches give uHorizon at d.y 0, so they meet
// without a seam, and the square root makes the change fastest there: d.y 0.25 is already halfway
// to uZenith. The texture is read as a longitude and latitude map, with +z at uv (0.5, 0.5) and +x
// at (0.75, 0.5), and it tints the gradient instead of replacing it. The clamp keeps rounding from
// pushing asin out of its domain.
inline constexpr const char* kSkyFragment = R"(
in vec2 vNdc;
in vec2 vUv;
uniform mat4 uInvViewProj;  // of the view's rotation only
uniform vec4 uZenith;
uniform vec4 uHorizon;
uniform vec4 uGround;
uniform float uExposure;
uniform sampler2D uMainTex;
uniform int uHasTexture;
out vec4 fragColor;
void main() {
  vec4 w = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 d = normalize(w.xyz / w.w);
  vec3 c = d.y >= 0.0 ? mix(uHorizon.rgb, uZenith.rgb, sqrt(d.y)) : mix(uHorizon.rgb, uGround.rgb, sqrt(-d.y));
  if (uHasTexture == 1) {
    vec2 uv = vec2(atan(d.x, d.z) / 6.28318530718 + 0.5, asin(clamp(d.y, -1.0, 1.0)) / 3.14159265359 + 0.5);
    c *= texture(uMainTex, uv).rgb;
  }
  fragColor = vec4(c * uExposure, 1.0);
}
)";

// Must match ComfortVignette::alphaAt.
inline constexpr const char* kVignetteFragment = R"(
in vec2 vNdc;
in vec2 vUv;
uniform float uCoverage;
uniform float uFeather;
uniform float uStrength;
out vec4 fragColor;
void main() {
  float r = length(vNdc) / sqrt(2.0);
  float opening = 1.0 - uCoverage * uStrength;
  float a = uFeather < 1e-4 ? step(opening, r) : smoothstep(opening, opening + uFeather, r);
  if (uStrength <= 0.0) a = 0.0;
  fragColor = vec4(0.0, 0.0, 0.0, a);
}
)";

// Barrel distortion of one eye image onto its half of the screen.
inline constexpr const char* kDistortFragment = R"(
in vec2 vNdc;
in vec2 vUv;
uniform sampler2D uEye;
uniform float uK1;
uniform float uK2;
uniform float uAspect;  // width / height of the half screen
uniform float uNorm;    // distortion factor at the edge that must stay on the edge
out vec4 fragColor;
void main() {
  vec2 v = vec2(vNdc.x * uAspect, vNdc.y);
  float r2 = dot(v, v);
  vec2 d = v * ((1.0 + uK1 * r2 + uK2 * r2 * r2) / uNorm);
  vec2 uv = vec2(d.x / uAspect, d.y) * 0.5 + 0.5;
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);
  } else {
    fragColor = vec4(texture(uEye, uv).rgb, 1.0);
  }
}
)";

}  // namespace engine::detail::shaders
